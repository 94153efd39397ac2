// CheckFreeSpace: the free space of the volume that holds a path, asked
// through a replaceable query (DiskSpaceQuery.h, platform/disk.h by default);
// a path not made yet is answered by the nearest folder above it that exists.
#include <peltools/Convert.h>
#include <peltools/FreeSpace.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/fs.h"
#include "runtime/DiskSpaceQuery.h"

namespace peltools::runtime {
namespace {

DiskSpaceQuery& currentQuery() {
  static DiskSpaceQuery query = &platform::diskSpace;
  return query;
}

}  // namespace

DiskSpaceQuery diskSpaceQuery() {
  return currentQuery();
}

DiskSpaceQuery setDiskSpaceQuery(DiskSpaceQuery query) {
  DiskSpaceQuery previous = currentQuery();
  currentQuery() = query != nullptr ? query : &platform::diskSpace;
  return previous;
}

}  // namespace peltools::runtime

namespace {

namespace platform = peltools::platform;

// The folder above an OS path, or nullopt at the top:
// "/tmp/a/b" => "/tmp/a";  "/tmp/a/" => "/tmp";  "/a" => "/";  "a" => ".";
// "/" , "." and "" => nullopt.
std::optional<std::string> folderAbove(std::string path) {
  const std::string_view separators = platform::kPathSeparators;
  const auto isSeparator = [&](char c) { return separators.find(c) != std::string_view::npos; };
  // A root ("/", or "C:\" on Windows) has no folder above it.
  const std::size_t root = platform::rootLength(path);
  while (path.size() > std::max<std::size_t>(root, 1) && isSeparator(path.back())) path.pop_back();
  if (path.empty() || path.size() == root || path == "/" || path == ".") return std::nullopt;
  const std::size_t slash = path.find_last_of(platform::kPathSeparators);
  if (slash == std::string::npos) return std::string(".");
  if (slash < std::max<std::size_t>(root, 1)) return path.substr(0, std::max<std::size_t>(root, 1));
  path.resize(slash);
  while (path.size() > std::max<std::size_t>(root, 1) && isSeparator(path.back())) path.pop_back();
  return path;
}

// The figures of the volume that a code-page path lies on (queried as UTF-8).
// The path is often the file about to be written, or a folder still to be
// made: while nothing exists under the name, the nearest existing folder
// above it answers, as that is where the file will take its room. Any other
// failure (no permission, a file in place of a folder, a volume that cannot
// be asked) leaves the space unknown.
std::optional<platform::DiskSpace> queryVolume(const std::wstring& path) {
  std::string os = platform::toOsPath(path);
  for (;;) {
    if (auto space = peltools::runtime::diskSpaceQuery()(os)) return space;
    if (!platform::pathIsMissing(os)) return std::nullopt;
    std::optional<std::string> above = folderAbove(os);
    if (!above) return std::nullopt;
    os = std::move(*above);
  }
}

// The volume of a code-page or wide path, found by getDriveName's rule ("/"
// is the same byte or unit in every code page, so the rule gives the same
// text before and after the conversion).
std::optional<platform::DiskSpace> volumeOf(const std::wstring& path) {
  const std::size_t slash = path.find(L'/');
  return queryVolume(slash != std::wstring::npos && slash >= 1 ? path.substr(0, slash) : path);
}

std::optional<platform::DiskSpace> volumeOf(const std::string& path) {
  std::wstring wide;
  pelsdll::PelConvert::CP_to_UTF16(path.c_str(), wide);
  return volumeOf(wide);
}

float freeKiB(const std::optional<platform::DiskSpace>& space) {
  if (!space) return -1.0f;
  return static_cast<float>(space->freeToCaller >> 10);
}

// Unknown space is no room known: a host that writes anyway would learn of
// the full disk only from a broken file.
bool atLeastKiB(const std::optional<platform::DiskSpace>& space, float kilobytes) {
  const float free = freeKiB(space);
  if (free == -1.0f) return false;
  return free >= kilobytes;
}

bool percentFree(const std::optional<platform::DiskSpace>& space, int& percent, int* freeOut) {
  if (freeOut != nullptr) *freeOut = 0;
  if (!space) return false;
  if (freeOut != nullptr) {
    // Counted like getFreeSpace; a free amount beyond the int range (2 TiB
    // and more) is capped rather than wrapped.
    const std::uint64_t kib = space->freeToCaller >> 10;
    *freeOut = kib > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(kib);
  }
  const float total = static_cast<float>(space->total >> 11);
  const float free = static_cast<float>(space->freeToCaller >> 11);
  // A volume that reports no size (procfs, some network mounts) has no free
  // share; dividing by its zero total would give a value no int can hold.
  if (total <= 0.0f) {
    percent = 0;
    return true;
  }
  percent = static_cast<int>(static_cast<double>(free) * 100.0 / static_cast<double>(total));
  return true;
}

}  // namespace

std::string CheckFreeSpace::getDriveName(const std::string& path) {
  const std::size_t slash = path.find('/');
  if (slash != std::string::npos && slash >= 1) return path.substr(0, slash);
  return path;
}

float CheckFreeSpace::getFreeSpace(const std::string& path) {
  return freeKiB(volumeOf(path));
}

float CheckFreeSpace::getFreeSpace(const std::wstring& path) {
  return freeKiB(volumeOf(path));
}

bool CheckFreeSpace::checkFreeSpaceByte(const std::string& path, float bytes) {
  return atLeastKiB(volumeOf(path), bytes * 0.0009765625f);
}

bool CheckFreeSpace::checkFreeSpaceByte(const std::wstring& path, float bytes) {
  return atLeastKiB(volumeOf(path), bytes * 0.0009765625f);
}

bool CheckFreeSpace::checkFreeSpaceKilo(const std::string& path, float kilobytes, bool /*flag*/) {
  return atLeastKiB(volumeOf(path), kilobytes);
}

bool CheckFreeSpace::checkFreeSpaceKilo(const std::wstring& path, float kilobytes, bool /*flag*/) {
  return atLeastKiB(volumeOf(path), kilobytes);
}

bool CheckFreeSpace::checkFreeSpacePercent(const std::string& path, int& percent, int* freeOut) {
  return percentFree(volumeOf(path), percent, freeOut);
}

bool CheckFreeSpace::checkFreeSpacePercent(const std::wstring& path, int& percent, int* freeOut) {
  return percentFree(volumeOf(path), percent, freeOut);
}
