// The checks made on a feed before anything is downloaded or replaced. Pure: they read only the
// feed and what they are given, so that one table states them all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "install/free_space.h"
#include "parser/feed.h"
#include "util/result.h"

namespace tessel::install {

// An archive without a digest is installed unchecked, as the feed asks; but not one fetched over
// plain http, which anyone on the way could replace with what they like, and which is then run.
Result<void> check_digests(const parser::Config& feed);

// Every component downloads into the one cache folder, so no two may share a file name.
Result<void> check_distinct_file_names(const parser::Config& feed);

// Sizes of files in the download cache, by file name.
using CachedSizes = std::map<std::string, std::uint64_t, std::less<>>;

// The room the downloads need in `cache`: every archive of the feed, less what the cache holds
// at the paths the downloads take, since each download replaces its file (see free_space.h).
SpaceNeed download_room(const parser::Config& feed, const std::filesystem::path& cache,
                        const CachedSizes& cached);

// The sizes of the files in `cache` at the paths the feed's downloads take.
CachedSizes cached_sizes(const parser::Config& feed, const std::filesystem::path& cache);

}  // namespace tessel::install
