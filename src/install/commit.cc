#include "install/commit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "log/log.h"
#include "platform/held_signals.h"
#include "platform/rename.h"
#include "util/os_error.h"
#include "util/random_token.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;

bool entry_exists(const fs::path& path) {
  return file_id(path).has_value();
}

RecordedSwap recorded(const EntrySwap& swap) {
  return {.target = swap.target,
          .staged = swap.staged,
          .aside = swap.aside,
          .fresh = swap.staged ? file_id(*swap.staged) : std::nullopt,
          .replaced = file_id(swap.target)};
}

// Refused for want of rights, which the administrator could grant.
bool refused(const fs::path& path, int mode) {
  return ::access(path.c_str(), mode) != 0 && (errno == EACCES || errno == EPERM);
}

class Committer {
 public:
  Committer(fs::path file, CommitRecord record, const CommitTools& tools)
      : file_(std::move(file)), record_(std::move(record)), tools_(tools) {}

  const CommitRecord& record() const { return record_; }

  Result<void> save() { return write_commit_record(file_, record_); }

  void remove_record() {
    std::error_code ec;
    fs::remove(file_, ec);
    if (ec) log::warn(log::kMain, "cannot remove {}: {}", file_.string(), ec.message());
  }

  // The n-th swap is done.
  void done(std::size_t count) {
    record_.done = count;
    // A record that says less than was done is still right: entries are found by identity.
    if (auto saved = save(); !saved) log::warn(log::kMain, "{}", saved.message());
    if (tools_.at_point) tools_.at_point("swap " + std::to_string(count));
  }

  Result<void> swap(std::size_t index) {
    auto ec = apply(record_.swaps[index]);
    if (ec == std::errc::cross_device_link) {
      log::info(log::kMain, "{} is on another mount; staging beside it",
                record_.swaps[index].target.string());
      if (auto moved = stage_beside_target(index); !moved) return moved;
      ec = apply(record_.swaps[index]);
    }
    if (ec)
      return make_error("cannot replace " + record_.swaps[index].target.string() + ": " +
                        ec.message());
    return {};
  }

 private:
  // One swap, or nothing changed.
  std::error_code apply(const RecordedSwap& swap) {
    const auto& moves = tools_.moves;
    bool replacing = entry_exists(swap.target);
    if (!swap.staged) return replacing ? moves.rename(swap.target, swap.aside) : std::error_code();
    if (!replacing) return moves.rename(*swap.staged, swap.target);
    auto ec = moves.exchange(*swap.staged, swap.target);
    if (!ec || !platform::exchange_unsupported(ec)) return ec;
    // Two renames: for a moment the target is missing.
    if ((ec = moves.rename(swap.target, swap.aside))) return ec;
    if ((ec = moves.rename(*swap.staged, swap.target))) {
      if (auto back = moves.rename(swap.aside, swap.target)) {
        log::warn(log::kMain, "could not put back {}: {}", swap.target.string(), back.message());
      }
    }
    return ec;
  }

  // Where a rename cannot reach the target's mount, the new entry is copied into a scratch
  // folder beside the target and the replaced one waits there too. The folder is recorded
  // before anything is written to it.
  Result<void> stage_beside_target(std::size_t index) {
    auto& swap = record_.swaps[index];
    auto beside = swap.target.parent_path() /
                  ("." + swap.target.filename().string() + ".commit-" + util::random_token());
    record_.scratch.push_back(beside);
    if (auto saved = save(); !saved) return saved;
    if (::mkdir(beside.c_str(), 0700) != 0) {
      return make_error("cannot create " + beside.string() + ": " +
                        std::generic_category().message(errno));
    }
    swap.aside = beside / "replaced";
    if (swap.staged) {
      if (auto ec = copy_entry(*swap.staged, beside / "new")) {
        return util::fs_error("cannot copy " + swap.staged->string(), ec);
      }
      swap.staged = beside / "new";
      swap.fresh = file_id(*swap.staged);
    }
    return save();
  }

  fs::path file_;
  CommitRecord record_;
  const CommitTools& tools_;
};

// The application's replaced copy, wherever its swap left it, goes; with rights when it must.
void remove_replaced_app(const RecordedSwap& app, const CommitTools& tools) {
  for (const auto& old : {app.staged.value_or(fs::path()), app.aside}) {
    if (old.empty() || !entry_exists(old)) continue;
    std::error_code ec;
    fs::remove_all(old, ec);
    if (!ec) continue;
    std::string why = ec.message();
    if (platform::lacks_permission(ec)) {
      auto removed = platform::execute_command_with_gui_sudo(
          tools.privileged, platform::remove_tree_command(tools.privileged, old), tools.children);
      if (removed) continue;
      why = removed.message();
    }
    log::warn(log::kMain, "cannot remove the replaced application {}: {}", old.string(), why);
  }
}

}  // namespace

bool app_needs_rights(const fs::path& app) {
  if (refused(app.parent_path(), W_OK | X_OK)) return true;
  struct stat info {};
  return ::lstat(app.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && refused(app, W_OK);
}

Result<void> commit_installation(const CommitPlan& plan, const CommitTools& tools) {
  platform::HeldSignals held;
  CommitRecord record{.scratch = plan.scratch};
  for (const auto& swap : plan.swaps) record.swaps.push_back(recorded(swap));
  // The application goes last: until its swap, a failure or a refused prompt undoes the others
  // without rights, and once it is made nothing is left that could fail. With rights, its swap
  // and the removal of its replaced copy are one privileged step, asked for once.
  record.swaps.push_back(recorded(plan.app));
  record.swaps.back().with_rights = app_needs_rights(plan.app.target);
  const std::size_t app_index = record.swaps.size() - 1;
  const auto with_rights = swap_with_rights(tools.privileged, tools.children);

  Committer committer(plan.record, std::move(record), tools);
  if (auto saved = committer.save(); !saved) return saved;
  for (std::size_t index = 0; index < committer.record().swaps.size(); ++index) {
    const auto& swap = committer.record().swaps[index];
    auto swapped = swap.with_rights ? with_rights(swap) : committer.swap(index);
    if (!swapped) {
      auto undone = undo_commit(committer.record(), tools.moves);
      if (!undone) {
        // The record stays: the next start settles what is left.
        if (plan.keep_scratch) plan.keep_scratch();
        return reworded(swapped.error(), swapped.message() + "; " + undone.message());
      }
      remove_commit_leftovers(committer.record());
      committer.remove_record();
      return swapped;
    }
    committer.done(index + 1);
  }
  if (tools.at_point) tools.at_point("swapped");
  remove_replaced_app(committer.record().swaps[app_index], tools);
  remove_commit_leftovers(committer.record());
  committer.remove_record();
  return {};
}

}  // namespace tessel::install
