// Folder creation of the file-system layer, written once over the per-system
// calls of fs.h (rootLength, isDirectory, makeDirectory).
#include <cstring>
#include <string>

#include "platform/error.h"
#include "platform/fs.h"

namespace peltools::platform {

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
