// EntrySwap: one installed entry to be replaced by a staged one, or only to go. The installation's
// commit (commit.h) carries a list of them out as a unit. Each staged entry, and the place where a
// replaced entry waits, must be on its target's file system, so every step is a rename.
#pragma once

#include <filesystem>
#include <optional>

namespace tessel::install {

struct EntrySwap {
  // The new entry; absent when the target is only to go.
  std::optional<std::filesystem::path> staged;
  std::filesystem::path target;
  // Where the replaced entry waits when the two cannot be exchanged in one step.
  std::filesystem::path aside;
  // The staged entry is to be laid over the target as unpacking over it would, not to replace
  // it; see merge_entries, which turns such swaps into whole-entry ones.
  bool merge = false;
};

}  // namespace tessel::install
