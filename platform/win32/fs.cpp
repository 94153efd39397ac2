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

#include <cstdio>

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

DWORD attributesOf(const std::string& osPath) {
  return ::GetFileAttributesW(win32::wide(osPath).c_str());
}

}  // namespace

std::FILE* openFile(const std::string& osPath, const char* mode) {
  // "t" keeps its meaning here: text mode writes CR LF line ends.
  std::wstring m;
  for (const char* p = mode; p != nullptr && *p != '\0'; ++p) m.push_back(static_cast<wchar_t>(*p));
  return ::_wfopen(win32::wide(osPath).c_str(), m.c_str());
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
  return !osPath.empty() && ::_waccess(win32::wide(osPath).c_str(), 0) == 0;
}

bool fileSizeAndTime(const std::string& osPath, long long& size, long long& modified) {
  struct _stat64 st {};
  if (::_wstat64(win32::wide(osPath).c_str(), &st) != 0 || (st.st_mode & _S_IFREG) == 0)
    return false;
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
  return ::DeleteFileW(win32::wide(osPath).c_str()) != 0;
}

bool makeDirectory(const std::string& osPath) {
  return ::CreateDirectoryW(win32::wide(osPath).c_str(), nullptr) != 0;
}

bool removeDirectory(const std::string& osPath) {
  return ::RemoveDirectoryW(win32::wide(osPath).c_str()) != 0;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
  return ::MoveFileExW(win32::wide(from).c_str(), win32::wide(to).c_str(), 0) != 0;
}

bool renameNoReplaceFallback(const std::string& from, const std::string& to) {
  return renameNoReplace(from, to);
}

std::string shortPathName(const std::string& osPath) {
  if (osPath.empty()) return {};
  const std::wstring path = win32::wide(osPath);
  const DWORD need = ::GetShortPathNameW(path.c_str(), nullptr, 0);
  if (need == 0) return {};
  std::wstring out(need, L'\0');
  const DWORD n = ::GetShortPathNameW(path.c_str(), out.data(), need);
  if (n == 0 || n >= need) return {};
  out.resize(n);
  return win32::utf8(out);
}

namespace {

template <class Char>
bool isSlash(Char c) {
  return c == Char('/') || c == Char('\\');
}

template <class Char>
std::size_t rootLengthOf(std::basic_string_view<Char> path) {
  if (path.size() >= 3 && path[1] == Char(':') && isSlash(path[2])) {
    const Char d = path[0];
    if ((d >= Char('A') && d <= Char('Z')) || (d >= Char('a') && d <= Char('z'))) return 3;
    return 0;
  }
  if (path.empty() || !isSlash(path[0])) return 0;
  // "\\server\share" names a network share, which no mkdir can make.
  if (path.size() > 1 && isSlash(path[1])) return 0;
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
