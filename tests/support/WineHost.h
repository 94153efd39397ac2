// Linux programs started from the Windows build of the tests, which runs
// under wine: the Unix name of a Windows path (wine_get_unix_file_name) and
// a Linux program started through CreateProcessW, which wine hands to the
// host. Such a child is not a Windows process: its exit status and its end
// cannot be seen from here, so it must report through files. On Linux,
// HostPath is the path itself.
//
//   std::string error;
//   StartHostProgram({"/usr/bin/python3", HostPath(dir / "script.py")}, dir / "err.txt", error);
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "support/Loopback.h"  // windows.h, with its renaming macros undone
#endif

namespace peltools::test {

/// The name a Linux program gives to path: the Unix name of a Windows path
/// under wine ("C:\users\x\Temp\a" => "/home/x/.wine/drive_c/users/x/Temp/a"),
/// "/"-separated; the path itself on Linux, or on Windows without wine.
inline std::string HostPath(const std::filesystem::path& path) {
#if defined(_WIN32)
  using ToUnix = char*(__cdecl*)(const wchar_t*);
  static const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix != nullptr) {
    const std::wstring absolute = std::filesystem::absolute(path).wstring();
    if (char* unix = toUnix(absolute.c_str()); unix != nullptr) {
      std::string text(unix);
      ::HeapFree(::GetProcessHeap(), 0, unix);
      return text;
    }
  }
  return path.generic_string();
#else
  return path.string();
#endif
}

#if defined(_WIN32)
/// One argument as CommandLineToArgvW and the C runtime read it back.
inline std::wstring QuotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

/// Starts a Linux program (args[0] an absolute Unix path) with its standard
/// error in errFile and no standard input. False, with error saying why, when
/// it could not be started; its end is not waited for.
inline bool StartHostProgram(const std::vector<std::string>& args,
                             const std::filesystem::path& errFile, std::string& error) {
  std::wstring line;
  for (const std::string& a : args) {
    if (!line.empty()) line.push_back(L' ');
    line += QuotedArgument(std::filesystem::path(std::u8string(a.begin(), a.end())).wstring());
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE err = ::CreateFileW(errFile.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                   &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE none = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, 0, &inherit,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = none;
  startup.hStdOutput = none;
  startup.hStdError = err != INVALID_HANDLE_VALUE ? err : none;
  PROCESS_INFORMATION process{};
  std::vector<wchar_t> mutableLine(line.begin(), line.end());
  mutableLine.push_back(L'\0');
  const BOOL started = ::CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
  const DWORD code = ::GetLastError();
  for (HANDLE h : {err, none}) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  if (!started) {
    error = "CreateProcessW failed with error " + std::to_string(code) + " for " + args[0];
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}
#endif

}  // namespace peltools::test
