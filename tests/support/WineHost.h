// Paths for the Linux programs that the Windows build of the tests starts
// under wine (Process.h): the Unix name of a Windows path, through wine's
// wine_get_unix_file_name. On Linux, HostPath is the path itself.
//
//   args.push_back(HostPath(folder / "home"));
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "support/Loopback.h"  // windows.h, with its renaming macros undone
#endif

namespace peltools::test {

#if defined(_WIN32)
/// The Unix name wine gives to a Windows path ("C:\\users\\x\\Temp\\a" =>
/// "/home/x/.wine/drive_c/users/x/Temp/a"); "" without wine or for a path
/// wine cannot map.
inline std::string WineUnixName(const std::filesystem::path& path) {
  using ToUnix = char*(__cdecl*)(const wchar_t*);
  static const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return {};
  const std::wstring absolute = std::filesystem::absolute(path).wstring();
  char* unix = toUnix(absolute.c_str());
  if (unix == nullptr) return {};
  std::string text(unix);
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return text;
}
#endif

/// The name a Linux program gives to path: its Unix name under wine,
/// "/"-separated; the path itself on Linux, or on Windows without wine.
inline std::string HostPath(const std::filesystem::path& path) {
#if defined(_WIN32)
  if (std::string unix = WineUnixName(path); !unix.empty()) return unix;
  return path.generic_string();
#else
  return path.string();
#endif
}

}  // namespace peltools::test
