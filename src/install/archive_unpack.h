// Unpacking one archive by the archive rules (archive_rules.h), the same with every 7-Zip: the
// listing is checked before anything is written; 7-Zip unpacks every entry but the links and
// the macOS side files; the links are then made with their text as archived, and every entry
// gets the permission bits it was archived with. Blocking (7-Zip runs); any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "install/archive_listing.h"
#include "install/seven_zip.h"
#include "util/result.h"

namespace tessel::install {

struct UnpackLog {
  // The log target of the caller's module.
  std::string_view target;
  // Called with 7-Zip's arguments just before it unpacks.
  std::function<void(const std::vector<std::string>& args)> before_unpacking = {};
};

// Unpacks `archive` into `destination`, a folder this run may write beside too (two list files
// named after it). Gives the archive's entries, side files included.
Result<std::vector<ArchiveEntry>> unpack_archive(const SevenZip& seven_zip,
                                                 const std::filesystem::path& archive,
                                                 const std::filesystem::path& destination,
                                                 const UnpackLog& log);

// The folder and file modes an entry gets: as archived, but without the set-id and sticky bits,
// and a folder stays the owner's to change, so the next update can replace what is in it.
std::uint32_t installed_mode(const ArchiveEntry& entry);

}  // namespace tessel::install
