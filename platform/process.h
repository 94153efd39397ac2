// Facts about the running process and its user.
#pragma once

#include <optional>
#include <string>

namespace peltools::platform {

/// Full path of the host executable, UTF-8 bytes (readlink of
/// /proc/self/exe): "/opt/app/bin/prog". "" when it cannot be read.
[[nodiscard]] std::string executablePath();

/// The environment variable's value, or nullopt when it is not set.
/// getEnv("HOME") => "/home/u";  getEnv("NO_SUCH_VAR") => nullopt.
[[nodiscard]] std::optional<std::string> getEnv(const char* name);

/// The per-user data folder, UTF-8: $XDG_DATA_HOME when it is set and
/// absolute, else $HOME/.local/share (HOME absolute); nullopt when neither is
/// available.   XDG_DATA_HOME=/x => "/x";  unset, HOME=/home/u => "/home/u/.local/share".
[[nodiscard]] std::optional<std::string> userDataFolder();

/// Blocks the calling thread for at least ms milliseconds (0 or less: returns).
void sleepMs(long ms);

}  // namespace peltools::platform
