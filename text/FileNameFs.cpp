// FileName: the members that touch the file system.
#include <peltools/FileName.h>

#include <algorithm>
#include <cstdio>

#include "platform/fs.h"
#include "text/TextRules.h"

namespace pelsdll {
namespace {

namespace platform = peltools::platform;

// The OS path of a FileName. Windows takes "\" as a separator in every call,
// so it becomes "/" here even in paths stored without normalising.
std::string osPathOf(std::wstring path) {
  std::replace(path.begin(), path.end(), L'\\', L'/');
  return platform::toOsPath(path);
}

int renameWide(const std::wstring& oldName, const std::wstring& newName) {
  return platform::renameNoReplace(osPathOf(oldName), osPathOf(newName)) ? 0 : -1;
}

}  // namespace

std::string FileName::OsPath() const {
  return osPathOf(path_);
}

bool FileName::Exist() const {
  return platform::pathExists(osPathOf(path_));
}

bool FileName::Delete() {
  return platform::removeFile(osPathOf(path_));
}

bool FileName::MkDir() {
  if (path_.empty()) return false;
  if (Exist()) return true;
  // Only absolute paths are created: from a drive's root, or from "/" where
  // the root plays the part of the drive. Network shares cannot be made. The
  // root is that of the path as stored, before "\\" becomes "/".
  if (platform::rootLength(path_) == 0) return false;
  return platform::makeDirectories(OsPath());
}

bool FileName::MkDirWithoutName() {
  FileName folder(*this);
  const std::size_t root = platform::rootLength(folder.path_);
  const std::wstring rootPart = folder.path_.substr(0, root);
  if (!folder.RemoveName()) return false;
  // "/name" has the root as its folder; cutting at the root left nothing.
  if (root != 0 && folder.path_.size() < root) folder.path_ = rootPart;
  return folder.MkDir();
}

int FileName::rename(const std::wstring& oldName, const std::wstring& newName) {
  return renameWide(oldName, newName);
}

int FileName::rename(const wchar_t* oldName, const wchar_t* newName) {
  if (oldName == nullptr || newName == nullptr) return -1;
  return renameWide(oldName, newName);
}

int FileName::rename(const std::string& oldName, const std::string& newName) {
  return renameWide(detail::fromUtf8(oldName), detail::fromUtf8(newName));
}

int FileName::rename(const char* oldName, const char* newName) {
  if (oldName == nullptr || newName == nullptr) return -1;
  return renameWide(detail::fromCodePage(oldName), detail::fromCodePage(newName));
}

const char* FileName::ToShortPathName(bool* converted) {
  String();
  const auto fail = [&]() {
    if (converted != nullptr) *converted = false;
    return narrow_.c_str();
  };

  // Short names exist only for existing files. Appending creates a missing
  // file and never empties an existing one.
  const FileName normal(*this);
  std::FILE* file = platform::openFile(osPathOf(path_), "ab");
  if (file == nullptr) file = platform::openFile(osPathOf(normal.path_), "ab");
  if (file == nullptr) return fail();
  std::fclose(file);

  const std::string asked = osPathOf(normal.path_);
  const std::string shortForm = platform::shortPathName(asked);
  if (shortForm.empty()) return fail();
  // Where the system keeps no other form (Linux, Windows volumes without 8.3
  // names) the answer is the path itself: the wide path is kept then, with
  // the characters the code page cannot represent. Otherwise the path
  // becomes the short form, normalised.
  path_ = shortForm == asked ? normal.path_ : FileName(detail::fromUtf8(shortForm)).path_;
  if (converted != nullptr) *converted = true;
  return c_str();
}

}  // namespace pelsdll
