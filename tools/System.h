// The few system services of peltool that differ between Linux and Windows.
#pragma once

#include <ctime>
#include <string>

namespace peltool {

/// Asks for a secret on the terminal with echo off; "" when there is no
/// terminal. The line end is not part of the answer.
std::string promptSecret(const std::string& prompt);

/// Moves from onto to, replacing a file that is there (rename on Linux;
/// Windows' rename refuses an existing target). False on failure, errno set.
bool replaceFile(const std::string& from, const std::string& to);

/// The path is absolute on this system: "/x" here; "C:\x", "C:/x", "\\host\x"
/// and "\x" on Windows.
bool isAbsolutePath(const std::string& path);

/// Something exists under the path; a symbolic link counts itself, not its
/// target (lstat on Linux).
bool pathExistsNoFollow(const std::string& path);

/// The UTC calendar time of t (gmtime_r on Linux, gmtime_s on Windows).
bool utcTime(std::time_t t, std::tm& out);

/// The system's text for an OS error code (strerror; FormatMessage of the
/// Winsock and Win32 codes on Windows).
std::string systemErrorText(long code);

/// The current folder; "" when it cannot be read.
std::string currentFolder();

}  // namespace peltool
