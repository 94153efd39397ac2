// The Windows side of error.h: the last error is GetLastError's, its text
// FormatMessageW's in UTF-8.
#include "platform/error.h"

#include <windows.h>

#include <string>

#include "platform/win32/Wide.h"

namespace peltools::platform {

int lastErrorCode() {
  return static_cast<int>(::GetLastError());
}

void setLastErrorCode(int code) {
  ::SetLastError(static_cast<DWORD>(code));
}

std::string errorMessage(int code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (n != 0 && buffer != nullptr) text.assign(buffer, n);
  if (buffer != nullptr) ::LocalFree(buffer);
  // The system's texts end with a line break.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return "Unknown error " + std::to_string(code);
  return win32::utf8(text);
}

std::string lastErrorMessage() {
  return errorMessage(lastErrorCode());
}

}  // namespace peltools::platform
