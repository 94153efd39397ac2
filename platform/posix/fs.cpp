// The Linux side of fs.h: file calls on UTF-8 paths (files opened
// close-on-exec), the rename that never replaces a target, with its fallback
// where the file system refuses RENAME_NOREPLACE, and the length of a root.
// The OS form of a path and folder creation are in platform/fs.cpp.
#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace peltools::platform {
namespace {

// True when the file system does not know RENAME_NOREPLACE (or renameat2 at
// all) rather than refusing this particular rename.
bool flagRefused(int err) {
  return err == EINVAL || err == ENOSYS || err == ENOTSUP;
}

}  // namespace

std::FILE* openFile(const std::string& osPath, const char* mode) {
  std::string m;
  for (const char* p = mode; p != nullptr && *p != '\0'; ++p) {
    if (*p != 't') m.push_back(*p);
  }
  m.push_back('e');
  return std::fopen(osPath.c_str(), m.c_str());
}

std::FILE* openFile(const std::wstring& path, const char* mode) {
  return openFile(toOsPath(path), mode);
}

bool seekFile(std::FILE* file, std::int64_t offset, int origin) {
  return ::fseeko(file, static_cast<off_t>(offset), origin) == 0;
}

std::int64_t tellFile(std::FILE* file) {
  return static_cast<std::int64_t>(::ftello(file));
}

bool pathExists(const std::string& osPath) {
  return ::access(osPath.c_str(), F_OK) == 0;
}

bool fileSizeAndTime(const std::string& osPath, long long& size, long long& modified) {
  struct stat st {};
  if (::stat(osPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<long long>(st.st_size);
  modified = static_cast<long long>(st.st_mtime);
  return true;
}

bool setFileModificationTime(const std::string& osPath, long long modified) {
  timespec times[2]{};
  times[0].tv_sec = static_cast<time_t>(modified);
  times[1].tv_sec = static_cast<time_t>(modified);
  return ::utimensat(AT_FDCWD, osPath.c_str(), times, 0) == 0;
}

bool isDirectory(const std::string& osPath) {
  struct stat st {};
  return ::stat(osPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathIsMissing(const std::string& osPath) {
  struct stat st {};
  return ::stat(osPath.c_str(), &st) != 0 && errno == ENOENT;
}

bool removeFile(const std::string& osPath) {
  return ::unlink(osPath.c_str()) == 0;
}

bool makeDirectory(const std::string& osPath) {
  return ::mkdir(osPath.c_str(), 0777) == 0;
}

bool removeDirectory(const std::string& osPath) {
  return ::rmdir(osPath.c_str()) == 0;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (!flagRefused(errno)) return false;
  return renameNoReplaceFallback(from, to);
}

bool renameNoReplaceFallback(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    // link() fails with EEXIST when the target appeared meanwhile, so no
    // window exists in which an existing file could be overwritten.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) == 0) return true;
    const int err = errno;
    (void)::unlink(to.c_str());
    errno = err;
    return false;
  }
  // Folders cannot be hard-linked. rename() never replaces a non-empty
  // folder or a file with a folder, so the check below can only lose an
  // empty folder that appears between it and the rename.
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string shortPathName(const std::string& osPath) {
  struct stat st {};
  if (osPath.empty() || ::stat(osPath.c_str(), &st) != 0) return {};
  return osPath;
}

std::string systemFontsFolder() {
  return {};
}

std::string narrowOpenPath(const std::string& osPath) {
  return osPath;
}

namespace {

template <class Char>
std::size_t rootLengthOf(std::basic_string_view<Char> path) {
  if (path.empty() || path[0] != Char('/')) return 0;
  if (path.size() > 1 && (path[1] == Char('/') || path[1] == Char('\\'))) return 0;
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
