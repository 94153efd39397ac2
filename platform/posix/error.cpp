// The Linux side of error.h: the last error is errno, its text strerror_r's.
#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace peltools::platform {

int lastErrorCode() {
  return errno;
}

void setLastErrorCode(int code) {
  errno = code;
}

std::string errorMessage(int code) {
  char buf[256] = {0};
  // glibc's GNU strerror_r may return a static text instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(code);
  return text;
}

std::string lastErrorMessage() {
  return errorMessage(errno);
}

}  // namespace peltools::platform
