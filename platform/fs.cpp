// The parts of fs.h written once for every system over its per-system
// calls: the OS form of a wide path, folder creation, and the folder
// listings and file times of tree copies (over std::filesystem, which takes
// UTF-8 as char8_t text on both systems).
#include "platform/fs.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/error.h"
#include "platform/utf16.h"

namespace peltools::platform {
namespace {

void appendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::filesystem::path fsPath(const std::string& osPath) {
  return std::filesystem::path(std::u8string(osPath.begin(), osPath.end()));
}

EntryKind kindOf(const std::filesystem::file_status& status) {
  namespace fs = std::filesystem;
  switch (status.type()) {
    case fs::file_type::regular:
      return EntryKind::File;
    case fs::file_type::directory:
      return EntryKind::Folder;
    case fs::file_type::symlink:
      return EntryKind::Link;
    case fs::file_type::not_found:
    case fs::file_type::none:
      return EntryKind::Missing;
    default:
      return EntryKind::Other;
  }
}

}  // namespace

EntryKind entryKind(const std::string& osPath) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(fsPath(osPath), ec);
  return ec ? EntryKind::Missing : kindOf(status);
}

bool listFolderEntries(const std::string& osPath, std::vector<FolderEntry>& entries) {
  entries.clear();
  std::error_code ec;
  std::filesystem::directory_iterator it(fsPath(osPath), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::u8string name = it->path().filename().u8string();
    std::error_code kindError;
    const auto status = it->symlink_status(kindError);
    entries.push_back(
        {std::string(name.begin(), name.end()), kindError ? EntryKind::Other : kindOf(status)});
  }
  if (ec) entries.clear();
  return !ec;
}

std::string toOsPath(const std::wstring& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned long u = static_cast<unsigned long>(path[i]);
    if (u > 0x10FFFF) u = 0xFFFD;
    if (utf16::pairAt(path, i)) {
      appendUtf8(out, utf16::combine(u, static_cast<std::uint32_t>(path[i + 1])));
      ++i;
      continue;
    }
    appendUtf8(out, u);
  }
  return out;
}

bool makeDirectories(const std::string& osPath) {
  if (isDirectory(osPath)) return true;
  const std::size_t root = rootLength(osPath);
  if (root == 0) return false;

  // The levels below the root, each ending at a separator or at the end.
  std::size_t end = root - 1;
  while (end < osPath.size()) {
    end = osPath.find_first_of(kPathSeparators, end + 1);
    if (end == std::string::npos) end = osPath.size();
    const std::string level = osPath.substr(0, end);
    if (std::strchr(kPathSeparators, level.back()) != nullptr) continue;  // a doubled separator
    if (isDirectory(level)) continue;
    if (makeDirectory(level)) continue;
    // Someone else may create the level between the test and the attempt;
    // the test must not hide the error of the attempt otherwise.
    const int error = lastErrorCode();
    if (isDirectory(level)) continue;
    setLastErrorCode(error);
    return false;
  }
  return true;
}

}  // namespace peltools::platform
