// What an archive may hold before any of it is unpacked, decided from its listing alone so that
// every 7-Zip gives the same outcome: entry names stay inside the folder the archive is unpacked
// into, and nothing is written through a link the archive itself makes. Where a link points is
// its own business: links are content and install with their text as archived. macOS side files
// (`__MACOSX/`, `._*`) are named here so that they are never installed. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "install/archive_listing.h"
#include "util/result.h"

namespace tessel::install {

// Refuses, naming the entry: an empty or absolute name, a `..` segment, a control character; an
// entry below a link of the archive (names compared as a case-insensitive file system would);
// a link that is listed twice or has no text.
Result<void> check_archive_entries(const std::vector<ArchiveEntry>& entries);

// `__MACOSX` at the top and everything below it, and AppleDouble files (`._<name>`) anywhere,
// with anything below such a name.
bool is_side_file(std::string_view path);

// The path's segments, without empty and "." ones; `/` and `\` both separate.
std::vector<std::string_view> path_segments(std::string_view path);

// The path as a case-insensitive, decomposing file system tells paths apart: its segments
// folded (util::fold_name), joined by '/'.
std::string folded_path(std::string_view path);

}  // namespace tessel::install
