// The room an installation needs, checked before anything is downloaded or replaced. Any thread.
//
// The rule: an installation is refused at the start only when the download cache's file system
// cannot hold the bytes still to download, the archives of the feed less those already in the
// cache at the paths the downloads will take (each download replaces its file). Room to unpack
// is not guessed from the archives' sizes: an unpacking that finds its file system full fails
// then, saying so, and leaves the earlier installation as it was.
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
