// An archive's entries as 7-Zip's technical listing (`l -slt -ba`) gives them: each entry's path
// as stored, what it is, its Unix permission bits when the archive kept them, and its size (for a
// symbolic link, the length of its text). Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tessel::install {

struct ArchiveEntry {
  enum class Kind { folder, file, link };

  std::string path;
  Kind kind = Kind::file;
  // Permission bits (rwx for owner, group and others, and the set-id and sticky bits); absent
  // when the archive holds no Unix mode for the entry (a zip made with MS-DOS attributes).
  std::optional<std::uint32_t> mode;
  std::uint64_t size = 0;
};

// Reads the listing; fails on a record without a path or a size that is not a number.
Result<std::vector<ArchiveEntry>> parse_listing(std::string_view listing);

// The Unix mode at the end of 7-Zip's "Attributes" field ("A -rwxr-xr-x", "D drwxr-xr-x",
// " lrwxrwxrwx"): its file type letter and permission bits, if there is one.
struct UnixMode {
  char type = '-';
  std::uint32_t bits = 0;
};
std::optional<UnixMode> parse_unix_mode(std::string_view attributes);

}  // namespace tessel::install
