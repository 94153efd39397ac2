// Last operating-system error of the calling thread.
#pragma once

#include <string>

namespace peltools::platform {

/// The error number the last failed OS call left (errno on POSIX).
[[nodiscard]] int lastErrorCode();

/// Sets the thread's error number; lets callers restore it or tests fake it.
void setLastErrorCode(int code);

/// The OS's text for an error number (strerror_r), never empty:
/// 2 => "No such file or directory".
[[nodiscard]] std::string errorMessage(int code);

/// errorMessage(lastErrorCode()).
[[nodiscard]] std::string lastErrorMessage();

}  // namespace peltools::platform
