// The disk-space query behind CheckFreeSpace, replaceable so that tests can
// supply exact figures.
#pragma once

#include <optional>
#include <string>

#include "platform/disk.h"

namespace peltools::runtime {

/// Answers the figures of the volume holding osPath (UTF-8), or nullopt.
using DiskSpaceQuery = std::optional<platform::DiskSpace> (*)(const std::string& osPath);

/// The query in force: platform::diskSpace unless replaced.
[[nodiscard]] DiskSpaceQuery diskSpaceQuery();

/// Replaces the query and returns the previous one; null restores the
/// platform's.
DiskSpaceQuery setDiskSpaceQuery(DiskSpaceQuery query);

}  // namespace peltools::runtime
