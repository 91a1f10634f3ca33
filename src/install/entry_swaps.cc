/*
 * Carries out a list of entry replacements so that a failure part way is followed by undoing those
 * already made. commit runs apply on the steps in order, and apply notes in a step's `done` which
 * renames have taken place. undo reads that mark to choose the opposite renames, so the mark must
 * be set right after the rename it stands for.
 */
#include "install/entry_swaps.h"

#include "log/log.h"
#include "platform/rename.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;

// Something answers to the name, a dangling link included.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::error_code move_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

}  // namespace

EntrySwaps::EntrySwaps() : exchange_(platform::exchange_entries) {}

std::vector<EntrySwap> EntrySwaps::planned() const {
  std::vector<EntrySwap> swaps;
  for (const auto& step : steps_) swaps.push_back(step.swap);
  return swaps;
}

std::error_code EntrySwaps::apply(Step& step) {
  const auto& swap = step.swap;
  bool replacing = entry_exists(swap.target);
  if (!swap.staged) {
    // A target that is already gone counts as success, and with `done` left alone there is nothing
    // to undo.
    if (!replacing) return {};
    if (auto ec = move_entry(swap.target, swap.aside)) return ec;
    step.done = Done::moved_aside;
    return {};
  }
  if (!replacing) {
    if (auto ec = move_entry(*swap.staged, swap.target)) return ec;
    step.done = Done::moved_in;
    return {};
  }
  // After an exchange the replaced entry lies at the staged path, not at `aside`, and is needed
  // there for as long as the swap may be undone.
  auto ec = exchange_(*swap.staged, swap.target);
  if (!ec) {
    step.done = Done::exchanged;
    return {};
  }
  if (!platform::exchange_unsupported(ec)) return ec;
  // Two renames: for a moment the target is missing.
  if ((ec = move_entry(swap.target, swap.aside))) return ec;
  // Marked between the two renames: if the second fails, undo still knows to bring the old entry
  // back from `aside`.
  step.done = Done::moved_aside;
  if ((ec = move_entry(*swap.staged, swap.target))) return ec;
  step.done = Done::moved_aside_and_in;
  return {};
}

void EntrySwaps::undo(Step& step) {
  const auto& swap = step.swap;
  std::error_code ec;
  switch (step.done) {
    case Done::nothing:
      return;
    case Done::exchanged:
      ec = exchange_(*swap.staged, swap.target);
      break;
    case Done::moved_in:
      ec = move_entry(swap.target, *swap.staged);
      break;
    case Done::moved_aside_and_in:
      ec = move_entry(swap.target, *swap.staged);
      if (!ec) ec = move_entry(swap.aside, swap.target);
      break;
    case Done::moved_aside:
      ec = move_entry(swap.aside, swap.target);
      break;
  }
  // The mark is kept on failure, and roll_back goes on with the remaining steps.
  if (ec) {
    log::warn(log::kMain, "could not put back {}: {}", swap.target.string(), ec.message());
    return;
  }
  step.done = Done::nothing;
}

Result<void> EntrySwaps::commit() {
  failure_.clear();
  for (auto& step : steps_) {
    if (auto ec = apply(step)) {
      failure_ = ec;
      // This covers the step that just failed too, as it may already have moved its target aside.
      roll_back();
      return make_error("cannot replace " + step.swap.target.string() + ": " + ec.message());
    }
  }
  return {};
}

void EntrySwaps::roll_back() {
  // Last first, so each undo meets the names as its own step left them.
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) undo(*it);
}

}  // namespace tessel::install
