#include "install/entry_merge.h"

#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "log/log.h"
#include "util/os_error.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

Error merge_error(const fs::path& path, const std::error_code& ec) {
  return util::fs_error("cannot merge " + path.string(), ec);
}

// A copy of the installed folder `from` at `to` whose files are hard links to the installed
// ones (copies where a link cannot be made). Nothing is ever written into them: what replaces
// one is renamed over it.
Result<void> copy_linked(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directory(to, ec);
  if (!ec) fs::permissions(to, fs::status(from, ec).permissions(), ec);
  if (ec) return merge_error(to, ec);
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    auto target = to / it->path().filename();
    auto status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) {
      if (auto copied = copy_linked(it->path(), target); !copied) return copied;
    } else if (fs::is_symlink(status)) {
      fs::copy_symlink(it->path(), target, ec);
    } else if (fs::is_regular_file(status)) {
      fs::create_hard_link(it->path(), target, ec);
      if (ec) fs::copy_file(it->path(), target, ec);
    } else {
      log::warn(log::kMain, "not kept in the merged copy: {}", it->path().string());
    }
    if (ec) return merge_error(target, ec);
  }
  if (ec) return merge_error(from, ec);
  return {};
}

// Lays the folder `top` over the folder `base` (both in staging): folders merge, anything else
// of the same name is replaced.
Result<void> lay_over(const fs::path& base, const fs::path& top) {
  std::error_code ec;
  for (fs::directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
    auto target = base / it->path().filename();
    if (is_folder(it->path()) && is_folder(target)) {
      if (auto laid = lay_over(target, it->path()); !laid) return laid;
      continue;
    }
    if (entry_exists(target)) fs::remove_all(target, ec);
    if (!ec) fs::rename(it->path(), target, ec);
    if (ec) return merge_error(target, ec);
  }
  if (ec) return merge_error(top, ec);
  return {};
}

// What one target is to become, folded swap by swap.
struct Fold {
  EntrySwap swap;          // target and aside; staged is the result so far
  bool installed = false;  // the result so far is the installed entry itself
};

}  // namespace

Result<std::vector<EntrySwap>> merge_entries(const std::vector<EntrySwap>& swaps,
                                             const fs::path& merge_folder) {
  std::vector<Fold> folds;
  std::map<fs::path, std::size_t> fold_of;
  for (const auto& swap : swaps) {
    auto [at, added] = fold_of.try_emplace(swap.target, folds.size());
    if (added) {
      bool installed = entry_exists(swap.target);
      folds.push_back({.swap = {.staged = installed ? std::optional(swap.target) : std::nullopt,
                                .target = swap.target,
                                .aside = swap.aside},
                       .installed = installed});
    }
    auto& fold = folds[at->second];
    auto& result = fold.swap.staged;
    bool folders =
        swap.merge && result && swap.staged && is_folder(*result) && is_folder(*swap.staged);
    if (!folders) {
      result = swap.staged;
      fold.installed = false;
      continue;
    }
    if (fold.installed) {
      // Merged in a copy: the installed entry stays as it is until the swap.
      auto copy = merge_folder / std::to_string(at->second) / swap.target.filename();
      std::error_code ec;
      fs::create_directories(copy.parent_path(), ec);
      if (ec) return merge_error(copy, ec);
      if (auto copied = copy_linked(*result, copy); !copied) return copied.error();
      result = copy;
      fold.installed = false;
    }
    log::debug(log::kMain, "merging {} into {}", swap.staged->string(),
               swap.target.filename().string());
    if (auto laid = lay_over(*result, *swap.staged); !laid) return laid.error();
  }
  std::vector<EntrySwap> merged;
  for (auto& fold : folds) {
    if (fold.installed) continue;  // nothing changes it
    merged.push_back(std::move(fold.swap));
  }
  return merged;
}

}  // namespace tessel::install
