// EntrySwaps: installed entries replaced by staged ones as a unit. Either every swap is done, or
// after a failure every entry is back as it was. Each staged entry, and the place where a
// replaced entry waits, must be on its target's file system, so every step is a rename. One
// thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "util/result.h"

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

class EntrySwaps {
 public:
  // Swaps two entries in one step; tests hand in one that the file system refuses.
  using Exchange =
      std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;

  EntrySwaps();
  explicit EntrySwaps(Exchange exchange) : exchange_(std::move(exchange)) {}

  void add(EntrySwap swap) { steps_.push_back({std::move(swap)}); }
  bool empty() const { return steps_.empty(); }
  // The swaps, in order, as added.
  std::vector<EntrySwap> planned() const;

  // Performs the swaps in order. On the first failure the ones done are undone and the error
  // names the target; failure() then gives the system's code. After success every replaced
  // entry is at its swap's `staged` path (exchanged) or `aside` path.
  Result<void> commit();
  // Undoes every swap done, the last first. A step that cannot be undone is logged.
  void roll_back();
  std::error_code failure() const { return failure_; }

 private:
  enum class Done { nothing, exchanged, moved_in, moved_aside, moved_aside_and_in };
  struct Step {
    EntrySwap swap;
    Done done = Done::nothing;
  };
  std::error_code apply(Step& step);
  void undo(Step& step);

  Exchange exchange_;
  std::vector<Step> steps_;
  std::error_code failure_;
};

}  // namespace tessel::install
