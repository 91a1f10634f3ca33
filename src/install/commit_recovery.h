// Settling a commit from its intent record: finishing it (every new entry in its target's place)
// or undoing it (every replaced entry back in place), wherever the swaps stand, and clearing
// what the commit left. The commit itself undoes through it, and the next start of an installer
// whose commit was cut short finishes or undoes that commit through it before anything else
// touches the product. Every move reaches across mounts (move_entry). Asks for administrator
// rights only to finish an application swap that was made with them and cannot be undone without
// them. One thread, under the product's lock.
#pragma once

#include <filesystem>
#include <functional>

#include "install/commit_record.h"
#include "install/entry_moves.h"
#include "platform/child_processes.h"
#include "platform/privileged_command.h"
#include "util/result.h"

namespace tessel::install {

// Makes a swap recorded as made with administrator rights (the application's) with them: one
// prompt, the platform's fixed swap command. Absent where no prompt may be shown.
using SwapWithRights = std::function<Result<void>(const RecordedSwap& swap)>;
SwapWithRights swap_with_rights(const platform::PrivilegedPrograms& programs,
                                platform::ChildProcesses& children);

// Puts every new entry the record names in its target's place, a swap recorded as made with
// rights through `with_rights`. Fails when one of them is neither there nor where it waited.
Result<void> finish_commit(const CommitRecord& record, const EntryMoves& moves,
                           const SwapWithRights& with_rights = {});

// Puts every replaced entry the record names back in its target's place (and takes away a new
// entry where there was none). Fails when a replaced entry is nowhere to be found.
Result<void> undo_commit(const CommitRecord& record, const EntryMoves& moves);

// Whether the record's commit can and should be finished rather than undone: every new entry
// is in place or still waits, at least one swap is done, and finishing needs no administrator
// rights unless undoing would need them too (a kill inside the privileged step).
bool commit_should_finish(const CommitRecord& record);

// Removes what is left where new entries waited and replaced ones were kept, and the scratch
// places; what cannot go is logged.
void remove_commit_leftovers(const CommitRecord& record);

// Finishes or undoes a commit that was cut short, as its record in the product data folder
// says, then removes what it left and the record. Nothing to do without a record. A record that
// cannot be read, is not the user's own regular file or names places that are not the product's
// (check_record_places) is set aside, renamed and never acted on: the installation goes on and
// replaces every entry. On failure the record stays, so a later start tries again, and the error
// says what is wrong.
Result<void> settle_interrupted_commit(const RecordPlaces& places,
                                       const EntryMoves& moves = EntryMoves::of_system(),
                                       const SwapWithRights& with_rights = {});

}  // namespace tessel::install
