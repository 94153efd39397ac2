#include <peltools/Convert.h>
#include <peltools/FreeSpace.h>

#include <climits>
#include <cstdint>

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

// The code-page path as the OS names it (UTF-8).
std::optional<peltools::platform::DiskSpace> queryVolume(const std::string& path) {
  std::wstring wide;
  pelsdll::PelConvert::CP_to_UTF16(path.c_str(), wide);
  return peltools::runtime::diskSpaceQuery()(peltools::platform::toOsPath(wide));
}

}  // namespace

std::string CheckFreeSpace::getDriveName(const std::string& path) {
  const std::size_t slash = path.find('/');
  if (slash != std::string::npos && slash >= 1) return path.substr(0, slash);
  return path;
}

float CheckFreeSpace::getFreeSpace(const std::string& path) {
  const auto space = queryVolume(getDriveName(path));
  if (!space) return -1.0f;
  return static_cast<float>(space->freeToCaller >> 10);
}

bool CheckFreeSpace::checkFreeSpaceByte(const std::string& path, float bytes) {
  const float free = getFreeSpace(path);
  if (free == -1.0f) return true;
  return free >= bytes * 0.0009765625f;
}

bool CheckFreeSpace::checkFreeSpaceKilo(const std::string& path, float kilobytes, bool /*flag*/) {
  const float free = getFreeSpace(path);
  if (free == -1.0f) return true;
  return free >= kilobytes;
}

bool CheckFreeSpace::checkFreeSpacePercent(const std::string& path, int& percent, int* freeOut) {
  if (freeOut != nullptr) *freeOut = 0;
  const auto space = queryVolume(getDriveName(path));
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
