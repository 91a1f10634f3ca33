// The commit of an installation: the swaps that put the staged components, the records and the
// application in place, made so that the product is wholly the earlier installation or wholly
// the new one whatever stops the process. Before the first swap an intent record is written to
// the product data folder, rewritten as swaps complete and removed once the replaced entries are
// gone; a start that finds one settles it (commit_recovery.h). The application's swap is the
// last: administrator rights, when it needs them, are asked for once every other swap is made,
// so a refusal or any earlier failure leaves the earlier product whole, and the application's
// privileged swap and the removal of its replaced copy are one privileged step. SIGTERM, SIGHUP
// and SIGINT wait for the commit's end. Runs on the install pipeline's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "install/commit_recovery.h"
#include "install/entry_swaps.h"
#include "platform/child_processes.h"
#include "platform/privileged_command.h"
#include "util/result.h"

namespace tessel::install {

struct CommitPlan {
  std::filesystem::path record;  // the intent record's file
  // In order: the components' entries, then the records.
  std::vector<EntrySwap> swaps;
  // The application: staged is its staged copy, aside its replaced copy's name beside it.
  EntrySwap app;
  // Staging places, removed with everything else the commit leaves.
  std::vector<std::filesystem::path> scratch;
  // Called when a failed commit cannot be undone and its record stays: the scratch places must
  // stay too, for the next start to settle.
  std::function<void()> keep_scratch = {};
};

struct CommitTools {
  const platform::PrivilegedPrograms& privileged;
  platform::ChildProcesses& children;
  EntryMoves moves = EntryMoves::of_system();
  // Called with "swap <n>" once the n-th swap is recorded done, and "swapped" once all are;
  // tests stop the process there.
  std::function<void(std::string_view point)> at_point = {};
};

// Whether replacing `app` needs administrator rights: its folder, or the application itself,
// refuses the user.
bool app_needs_rights(const std::filesystem::path& app);

// Makes every swap of `plan`, or none: on failure every replaced entry is back. Once done, the
// replaced entries are removed (the application's with rights if need be; one that stays is
// logged, not an error) and the record with them.
Result<void> commit_installation(const CommitPlan& plan, const CommitTools& tools);

}  // namespace tessel::install
