// The room an installation needs, checked before anything is downloaded or replaced. Any thread.
//
// The rule: the download cache's file system must hold every archive of the feed; the file
// system of each place an archive is unpacked to must hold twice that archive (its content,
// taken as up to twice the archive, beside the installed copy it replaces until the swap).
// Where places share a file system, their needs add up: with everything on one file system an
// installation needs three times its download size. Archives already in the cache at the paths
// the downloads will take count as free, since each download replaces its file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace tessel::install {

struct SpaceNeed {
  std::filesystem::path folder;
  std::uint64_t bytes = 0;
  std::uint64_t reclaimed = 0;  // bytes in the folder that the installation frees as it goes
};

// Fails, naming the first folder of a file system without room, with how much is needed and
// how much is free there.
Result<void> check_free_space(const std::vector<SpaceNeed>& needs);

// a + b, or the largest size when that does not fit: a feed may declare any size.
std::uint64_t add_sizes(std::uint64_t a, std::uint64_t b);

// "512 bytes", "1.5 KB", "3.1 MB", "2.0 GB": decimal units, one digit after the point.
std::string format_size(std::uint64_t bytes);

}  // namespace tessel::install
