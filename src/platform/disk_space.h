// How much room a file system has left for the user. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>

#include "util/result.h"

namespace tessel::platform {

struct DiskSpace {
  std::uint64_t device = 0;     // tells file systems apart
  std::uint64_t available = 0;  // bytes the user may still write
};

// The file system that holds `path`, or its nearest existing parent while `path` does not exist.
Result<DiskSpace> disk_space(const std::filesystem::path& path);

// Where the file system that holds `path` (or its nearest existing parent) is mounted: the
// highest folder above it on the same file system. `path` itself when that cannot be told.
std::filesystem::path mount_point(const std::filesystem::path& path);

}  // namespace tessel::platform
