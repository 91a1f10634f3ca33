// Merging what several archives deliver under one top-level name, as unpacking them one after
// another into the component folder would: a folder an archive delivers is laid over the folder
// already there (the installed one, or an earlier archive's), its files replacing those of the
// same name and the others staying; anything else replaces what was there. The result is built
// in staging, so it can still be swapped in by one rename. Files of the installed copy are hard
// linked (copied where that fails) into the result and only ever replaced there by renames, never
// written to. One thread, after every archive has been unpacked.
#pragma once

#include <filesystem>
#include <vector>

#include "install/entry_swaps.h"
#include "util/result.h"

namespace tessel::install {

// Folds `swaps` (in archive order, with `merge` set on those laid over their target) into one
// swap per target, in the order the targets first appear. Builds merged folders under
// `merge_folder`, which must be on the targets' file system. The staged entries are used up.
Result<std::vector<EntrySwap>> merge_entries(const std::vector<EntrySwap>& swaps,
                                             const std::filesystem::path& merge_folder);

}  // namespace tessel::install
