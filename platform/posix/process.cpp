// The Linux side of process.h: the executable's path from /proc/self/exe, the
// environment, the user's data folder ($XDG_DATA_HOME or ~/.local/share) and
// sleeping.
#include "platform/process.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace peltools::platform {

std::string executablePath() {
  // readlink neither terminates nor tells whether it truncated: grow the
  // buffer until the answer leaves room to spare.
  std::vector<char> buf(256);
  while (buf.size() <= (1u << 20)) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
  return {};
}

std::optional<std::string> getEnv(const char* name) {
  if (name == nullptr) return std::nullopt;
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> userDataFolder() {
  // The XDG rule: a relative XDG_DATA_HOME is invalid and must be ignored.
  if (auto xdg = getEnv("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') return xdg;
  auto home = getEnv("HOME");
  if (!home || home->empty() || home->front() != '/') return std::nullopt;
  if (home->back() != '/') home->push_back('/');
  return *home + ".local/share";
}

void sleepMs(long ms) {
  if (ms <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace peltools::platform
