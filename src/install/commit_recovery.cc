/*
 * Brings a half-made commit to one of two ends by asking, for each recorded swap, at which path
 * its new and replaced entries stand now. Entries are recognised by file id rather than by name,
 * so a move already made is noticed and skipped. settle_interrupted_commit reads and checks the
 * record, picks the direction, has the swaps finished or undone, clears the leftovers and drops
 * the record last, because the clearing takes its paths from it.
 */
#include "install/commit_recovery.h"

#include "log/log.h"
#include "util/os_error.h"
#include "util/random_token.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;

enum class Where { target, staged, aside, nowhere };

bool entry_exists(const fs::path& path) {
  return file_id(path).has_value();
}

// An absent id matches nothing. Without the first test it would equal the empty result for a path
// where no entry stands.
bool is_at(const std::optional<FileId>& id, const fs::path& path) {
  return id && file_id(path) == id;
}

// `nowhere` stands both for an id that was never recorded and for an entry found at none of the
// three paths; undo_swap tests the id itself to tell them apart.
Where where_is(const std::optional<FileId>& id, const RecordedSwap& swap) {
  if (!id) return Where::nowhere;
  if (is_at(id, swap.target)) return Where::target;
  if (swap.staged && is_at(id, *swap.staged)) return Where::staged;
  if (is_at(id, swap.aside)) return Where::aside;
  return Where::nowhere;
}

Error move_failed(const fs::path& from, const fs::path& to, std::error_code ec) {
  return util::fs_error("cannot move " + from.string() + " to " + to.string(), ec);
}

Result<void> move(const EntryMoves& moves, const fs::path& from, const fs::path& to) {
  if (auto ec = move_entry(moves, from, to)) return move_failed(from, to, ec);
  return {};
}

// Can be repeated after a stop at either move. If the old entry went aside and the new one is
// still staged, the target is empty, so the next call skips straight to the last move.
Result<void> finish_swap(const RecordedSwap& swap, const EntryMoves& moves) {
  if (!swap.staged) {
    // Only to go: the replaced entry leaves the target.
    if (!is_at(swap.replaced, swap.target)) return {};
    return move(moves, swap.target, swap.aside);
  }
  switch (where_is(swap.fresh, swap)) {
    case Where::target:
      return {};
    case Where::staged:
      break;
    case Where::aside:
    case Where::nowhere:
      return make_error("the new " + swap.target.string() + " is gone");
  }
  // An occupied aside may be the replaced entry, kept there for undoing, so it is not given up for
  // whatever now stands at the target.
  if (entry_exists(swap.target)) {
    if (entry_exists(swap.aside)) {
      return make_error("cannot move " + swap.target.string() + " aside: " + swap.aside.string() +
                        " is taken");
    }
    if (auto moved = move(moves, swap.target, swap.aside); !moved) return moved;
  }
  return move(moves, *swap.staged, swap.target);
}

// Typical case: the new entry is at the target and the replaced one aside. Aside is taken, so the
// new entry goes back to staged, then the replaced one returns to the target.
Result<void> undo_swap(const RecordedSwap& swap, const EntryMoves& moves) {
  auto replaced = where_is(swap.replaced, swap);
  if (replaced == Where::target) return {};
  if (swap.replaced && replaced == Where::nowhere) {
    return make_error("the replaced " + swap.target.string() + " is gone");
  }
  if (entry_exists(swap.target)) {
    // The new entry makes room where the replaced one is not.
    const fs::path* room = nullptr;
    // The last free path wins, so aside is preferred when both are free. A replaced entry still
    // waiting at either path makes that path occupied and is never chosen as room.
    for (const fs::path* free : {swap.staged ? &*swap.staged : nullptr, &swap.aside}) {
      if (free && !entry_exists(*free)) room = free;
    }
    if (!room) return make_error("no room to take back " + swap.target.string());
    if (auto moved = move(moves, swap.target, *room); !moved) return moved;
  }
  // Nothing was recorded as replaced, so an empty target is the undone state.
  if (!swap.replaced) return {};
  return move(moves, replaced == Where::staged ? *swap.staged : swap.aside, swap.target);
}

// What a move killed midway left beside `target`.
void remove_move_scratch(const fs::path& target) {
  std::error_code ec;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (is_move_scratch(target, it->path().filename().string())) {
      // A separate code for the removal: a failure stored in `ec` would end the loop before the
      // remaining entries are looked at.
      std::error_code removed;
      fs::remove_all(it->path(), removed);
    }
  }
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  if (!entry_exists(path)) return;
  fs::remove_all(path, ec);
  if (ec) log::warn(log::kMain, "cannot remove {}: {}", path.string(), ec.message());
}

// A record that must not be acted on goes out of the way under a name of its own, kept for
// whoever wants to know what it said.
Result<void> set_aside(const fs::path& file, const std::string& why) {
  // The random suffix keeps records refused earlier, since a rename onto an existing file replaces
  // it.
  auto aside = fs::path(file.string() + ".refused-" + util::random_token());
  std::error_code ec;
  fs::rename(file, aside, ec);
  if (ec) {
    log::error(log::kMain, "cannot set aside {} ({}): {}", file.string(), why, ec.message());
    return util::fs_error("cannot set aside " + file.string(), ec);
  }
  log::error(log::kMain, "set aside {} as {}: {}", file.string(), aside.filename().string(), why);
  return {};
}

}  // namespace

// The returned function holds references, so `programs` and `children` must outlive it. It reads
// `swap.staged` unchecked; finish_commit calls it only when the new entry waits there.
SwapWithRights swap_with_rights(const platform::PrivilegedPrograms& programs,
                                platform::ChildProcesses& children) {
  return [&programs, &children](const RecordedSwap& swap) -> Result<void> {
    auto swapped = platform::execute_command_with_gui_sudo(
        programs, platform::shell_swap_command(programs, swap.target, *swap.staged), children);
    if (!swapped) return swapped.error();
    return {};
  };
}

Result<void> finish_commit(const CommitRecord& record, const EntryMoves& moves,
                           const SwapWithRights& with_rights) {
  for (const auto& swap : record.swaps) {
    // Rights are needed only while the new entry still waits. One already at its target goes to
    // finish_swap, which does nothing, so no needless prompt appears.
    bool waits = swap.staged && where_is(swap.fresh, swap) == Where::staged;
    if (swap.with_rights && waits) {
      if (!with_rights) return make_error("replacing " + swap.target.string() + " needs rights");
      if (auto swapped = with_rights(swap); !swapped) return swapped;
      continue;
    }
    if (auto finished = finish_swap(swap, moves); !finished) return finished;
  }
  return {};
}

// Runs last swap first, the reverse of finish_commit. A failure does not stop the loop, so the
// other entries still get their chance to return; each failure is logged and the first is
// returned.
Result<void> undo_commit(const CommitRecord& record, const EntryMoves& moves) {
  std::optional<Error> failure;
  for (auto it = record.swaps.rbegin(); it != record.swaps.rend(); ++it) {
    auto undone = undo_swap(*it, moves);
    if (!undone) {
      log::warn(log::kMain, "{}", undone.message());
      if (!failure) failure = undone.error();
    }
  }
  if (failure) return *failure;
  return {};
}

// With two swaps made without rights, one new entry in place and one staged gives true; both
// staged gives false, as no new entry has been placed yet. An empty record gives false too, and
// undoing it does nothing.
bool commit_should_finish(const CommitRecord& record) {
  for (const auto& swap : record.swaps) {
    // Undone without rights while the replaced entry is still in place; finished with them only
    // once it is not (the privileged step was cut short between its moves).
    if (swap.with_rights && swap.staged && where_is(swap.fresh, swap) == Where::staged &&
        where_is(swap.replaced, swap) == Where::target) {
      return false;
    }
  }
  bool any_done = false;
  for (const auto& swap : record.swaps) {
    if (!swap.staged) {
      // A removal counts as done once its recorded entry has left the target.
      any_done = any_done || (swap.replaced && !is_at(swap.replaced, swap.target));
      continue;
    }
    auto fresh = where_is(swap.fresh, swap);
    // finish_swap would fail on such an entry, so undoing is the way left.
    if (fresh != Where::target && fresh != Where::staged) return false;
    any_done = any_done || fresh == Where::target;
  }
  return any_done;
}

// Call only once the commit is settled: before that, staged or aside may hold an entry that still
// has to move to the target.
void remove_commit_leftovers(const CommitRecord& record) {
  for (const auto& swap : record.swaps) {
    if (swap.staged) remove_quietly(*swap.staged);
    remove_quietly(swap.aside);
    remove_move_scratch(swap.target);
  }
  for (const auto& path : record.scratch) remove_quietly(path);
}

Result<void> settle_interrupted_commit(const RecordPlaces& places, const EntryMoves& moves,
                                       const SwapWithRights& with_rights) {
  auto file = places.product / kCommitRecordName;
  auto record = read_commit_record(file);
  // A successful read with no value means there is no record. A failed read goes on to be refused
  // below with its own message.
  if (record && !*record) return {};
  auto usable = record ? check_record_places(**record, places) : Result<void>(record.error());
  if (!usable) return set_aside(file, usable.message());
  bool finish = commit_should_finish(**record);
  log::info(log::kMain, "{} an interrupted installation", finish ? "finishing" : "undoing");
  auto settled =
      finish ? finish_commit(**record, moves, with_rights) : undo_commit(**record, moves);
  if (!settled) {
    log::error(log::kMain, "cannot settle the interrupted installation: {}", settled.message());
    return make_error("an interrupted installation cannot be " +
                      std::string(finish ? "finished" : "undone") + ": " + settled.message());
  }
  // Leftovers go before the record. If a kill comes between, the next start finds the entries in
  // place and clears what remains.
  remove_commit_leftovers(**record);
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) return util::fs_error("cannot remove " + file.string(), ec);
  return {};
}

}  // namespace tessel::install
