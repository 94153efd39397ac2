// The Windows side of fs.h: file calls on UTF-8 paths turned into wide ones
// for the W functions, the rename that never replaces a target (MoveFileExW),
// short path names and the length of a root ("C:\" or one slash). Also the
// UTF-8 and wide conversions of Wide.h. The OS form of a path and folder
// creation are in platform/fs.cpp.
#include "platform/fs.h"

#include <peltools/Convert.h>
#include <sys/stat.h>
#include <sys/utime.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/win32/Wide.h"

namespace peltools::platform {
namespace win32 {

std::wstring wide(const std::string& utf8Text) {
  std::wstring out;
  pelsdll::PelConvert::UTF8_to_UTF16(utf8Text, out);
  return out;
}

std::string utf8(const std::wstring& text) {
  std::string out;
  pelsdll::PelConvert::UTF16_to_UTF8(text, out);
  return out;
}

}  // namespace win32

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";

// The wide path for the W calls. From MAX_PATH characters on (MAX_PATH - 12
// already for CreateDirectoryW) the calls take a path only in the "\\?\"
// form, which they use exactly as given: it is made from the full path
// (GetFullPathNameW turns "/" into "\" and resolves "." and ".."), as
// "\\?\UNC\server\share\..." for a share. Device paths ("\\.\") stay.
std::wstring osWide(const std::string& osPath) {
  std::wstring path = win32::wide(osPath);
  if (path.size() < MAX_PATH - 12 || path.rfind(kLongPrefix, 0) == 0) return path;
  const DWORD need = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::wstring full(need, L'\0');
  const DWORD n = ::GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
  if (n == 0 || n >= need) return path;
  full.resize(n);
  if (full.rfind(L"\\\\.\\", 0) == 0) return path;
  if (full.rfind(L"\\\\", 0) == 0) return std::wstring(kLongPrefix) + L"UNC" + full.substr(1);
  return std::wstring(kLongPrefix) + full;
}

DWORD attributesOf(const std::string& osPath) {
  return ::GetFileAttributesW(osWide(osPath).c_str());
}

}  // namespace

std::FILE* openFile(const std::string& osPath, const char* mode) {
  // "t" keeps its meaning here: text mode writes CR LF line ends. "N": the
  // handle is not inherited by the child processes the host starts, as
  // the sockets are not.
  std::wstring m;
  for (const char* p = mode; p != nullptr && *p != '\0'; ++p) m.push_back(static_cast<wchar_t>(*p));
  if (m.find(L'N') == std::wstring::npos) m.push_back(L'N');
  return ::_wfopen(osWide(osPath).c_str(), m.c_str());
}

std::FILE* openFile(const std::wstring& path, const char* mode) {
  return openFile(toOsPath(path), mode);
}

bool seekFile(std::FILE* file, std::int64_t offset, int origin) {
  return ::_fseeki64(file, offset, origin) == 0;
}

std::int64_t tellFile(std::FILE* file) {
  return ::_ftelli64(file);
}

bool pathExists(const std::string& osPath) {
  return !osPath.empty() && ::_waccess(osWide(osPath).c_str(), 0) == 0;
}

bool fileSizeAndTime(const std::string& osPath, long long& size, long long& modified) {
  const std::wstring path = osWide(osPath);
  if (path.rfind(kLongPrefix, 0) == 0) {
    // The C runtime's stat takes the "?" of the long form for a wildcard.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) == 0 ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return false;
    size = static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                  data.nFileSizeLow);
    const unsigned long long ticks =
        (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    // 100-nanosecond ticks since 1601 => seconds since 1970.
    modified = static_cast<long long>(ticks / 10000000ULL) - 11644473600LL;
    return true;
  }
  struct _stat64 st {};
  if (::_wstat64(path.c_str(), &st) != 0 || (st.st_mode & _S_IFREG) == 0) return false;
  size = static_cast<long long>(st.st_size);
  modified = static_cast<long long>(st.st_mtime);
  return true;
}

bool setFileModificationTime(const std::string& osPath, long long modified) {
  struct __utimbuf64 times {};
  times.actime = static_cast<__time64_t>(modified);
  times.modtime = static_cast<__time64_t>(modified);
  return ::_wutime64(win32::wide(osPath).c_str(), &times) == 0;
}

bool isDirectory(const std::string& osPath) {
  const DWORD a = attributesOf(osPath);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool pathIsMissing(const std::string& osPath) {
  if (attributesOf(osPath) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return true;
  if (error != ERROR_PATH_NOT_FOUND) return false;
  // A level on the way is missing, or is a file (POSIX tells ENOTDIR apart;
  // Windows does not): the nearest existing level above must be a folder.
  std::string above = osPath;
  for (;;) {
    const std::size_t cut = above.find_last_of(kPathSeparators);
    if (cut == std::string::npos || cut == 0) return true;
    above.resize(cut);
    const DWORD a = attributesOf(above);
    if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
}

bool removeFile(const std::string& osPath) {
  return ::DeleteFileW(osWide(osPath).c_str()) != 0;
}

bool makeDirectory(const std::string& osPath) {
  return ::CreateDirectoryW(osWide(osPath).c_str(), nullptr) != 0;
}

bool removeDirectory(const std::string& osPath) {
  return ::RemoveDirectoryW(osWide(osPath).c_str()) != 0;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
  return ::MoveFileExW(osWide(from).c_str(), osWide(to).c_str(), 0) != 0;
}

bool renameNoReplaceFallback(const std::string& from, const std::string& to) {
  return renameNoReplace(from, to);
}

std::string shortPathName(const std::string& osPath) {
  if (osPath.empty()) return {};
  const std::wstring path = osWide(osPath);
  const DWORD need = ::GetShortPathNameW(path.c_str(), nullptr, 0);
  if (need == 0) return {};
  std::wstring out(need, L'\0');
  const DWORD n = ::GetShortPathNameW(path.c_str(), out.data(), need);
  if (n == 0 || n >= need) return {};
  out.resize(n);
  return win32::utf8(out);
}

std::string systemFontsFolder() {
  std::wstring folder(MAX_PATH, L'\0');
  UINT n = ::GetWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  if (n >= folder.size()) {
    folder.resize(n);
    n = ::GetWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  }
  if (n == 0 || n >= folder.size()) return {};
  folder.resize(n);
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return win32::utf8(folder + L"Fonts\\");
}

std::string narrowOpenPath(const std::string& osPath) {
  const bool ascii = std::all_of(osPath.begin(), osPath.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return osPath;
  std::string shortPath = shortPathName(osPath);
  const bool shortAscii = std::all_of(shortPath.begin(), shortPath.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return !shortPath.empty() && shortAscii ? shortPath : osPath;
}

namespace {

template <class Char>
bool isSlash(Char c) {
  return c == Char('/') || c == Char('\\');
}

// The length of "\\server\share" with the separator after it, when there is
// one, for a path whose server name starts at start; 0 without both names.
template <class Char>
std::size_t shareRootLength(std::basic_string_view<Char> path, std::size_t start) {
  std::size_t i = start;
  const auto name = [&] {
    const std::size_t first = i;
    while (i < path.size() && !isSlash(path[i])) ++i;
    return i > first;
  };
  // Consume the server's name, its separator, the share's name.
  if (!name() || i == path.size()) return 0;
  ++i;
  if (!name()) return 0;
  // Consume the separator after the share.
  return i < path.size() ? i + 1 : i;
}

template <class Char>
std::size_t driveRootLength(std::basic_string_view<Char> path) {
  if (path.size() < 3 || path[1] != Char(':') || !isSlash(path[2])) return 0;
  const Char d = path[0];
  return (d >= Char('A') && d <= Char('Z')) || (d >= Char('a') && d <= Char('z')) ? 3 : 0;
}

template <class Char>
std::size_t rootLengthOf(std::basic_string_view<Char> path) {
  // The long form: "\\?\C:\" or "\\?\UNC\server\share\".
  if (path.size() >= 4 && path[0] == Char('\\') && path[1] == Char('\\') && path[2] == Char('?') &&
      path[3] == Char('\\')) {
    const std::basic_string_view<Char> rest = path.substr(4);
    if (const std::size_t drive = driveRootLength(rest); drive != 0) return 4 + drive;
    if (rest.size() >= 4 && (rest[0] == Char('U') || rest[0] == Char('u')) &&
        (rest[1] == Char('N') || rest[1] == Char('n')) &&
        (rest[2] == Char('C') || rest[2] == Char('c')) && rest[3] == Char('\\'))
      return shareRootLength(path, 8);
    return 0;
  }
  if (const std::size_t drive = driveRootLength(path); drive != 0) return drive;
  if (path.empty() || !isSlash(path[0])) return 0;
  // "\\server\share\": folders below a share can be made, the share
  // itself cannot; "\\.\" names devices.
  if (path.size() > 1 && isSlash(path[1])) {
    if (path.size() > 2 && (path[2] == Char('.') || path[2] == Char('?'))) return 0;
    return shareRootLength(path, 2);
  }
  return 1;
}

}  // namespace

std::size_t rootLength(std::wstring_view path) {
  return rootLengthOf(path);
}

std::size_t rootLength(std::string_view path) {
  return rootLengthOf(path);
}

}  // namespace peltools::platform
