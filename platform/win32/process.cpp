// The Windows side of process.h: the executable's path (GetModuleFileNameW),
// the environment in UTF-8, the user's data folder (the roaming application
// data folder) and sleeping.
#include "platform/process.h"

#include <windows.h>
// windows.h first: shlobj.h needs its types.
#include <shlobj.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/win32/Wide.h"

namespace peltools::platform {

std::string executablePath() {
  // GetModuleFileNameW cuts the name to the buffer without saying so other
  // than by filling it: grow the buffer until the answer leaves room.
  std::vector<wchar_t> buf(MAX_PATH);
  while (buf.size() <= (1u << 16)) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return win32::utf8(std::wstring(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
  return {};
}

std::optional<std::string> getEnv(const char* name) {
  if (name == nullptr) return std::nullopt;
  const std::wstring key = win32::wide(name);
  const DWORD need = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (need == 0) return std::nullopt;
  std::vector<wchar_t> value(need);
  const DWORD n = ::GetEnvironmentVariableW(key.c_str(), value.data(), need);
  if (n >= need) return std::nullopt;
  return win32::utf8(std::wstring(value.data(), n));
}

std::optional<std::string> userDataFolder() {
  wchar_t path[MAX_PATH] = {0};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)) ||
      path[0] == L'\0')
    return std::nullopt;
  return win32::utf8(path);
}

void sleepMs(long ms) {
  if (ms <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace peltools::platform
