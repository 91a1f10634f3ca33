/*
 * Renames entries through the functions held in EntryMoves, and falls back to copying only when a
 * rename reports a cross-device link.
 */
#include "install/entry_moves.h"

#include <string>

#include "platform/rename.h"
#include "util/random_token.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;

// For a target `lib/core` this gives `.core.move-`. move_entry adds a random token to it and
// is_move_scratch matches it as a prefix, so both must keep using this one function.
std::string scratch_prefix(const fs::path& target) {
  return "." + target.filename().string() + ".move-";
}

}  // namespace

EntryMoves EntryMoves::of_system() {
  return {.rename =
              [](const fs::path& from, const fs::path& to) {
                std::error_code ec;
                fs::rename(from, to, ec);
                return ec;
              },
          .exchange = platform::exchange_entries};
}

std::error_code copy_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  return ec;
}

std::error_code move_entry(const EntryMoves& moves, const fs::path& from, const fs::path& to) {
  auto ec = moves.rename(from, to);
  if (ec != std::errc::cross_device_link) return ec;
  auto scratch = to.parent_path() / (scratch_prefix(to) + util::random_token());
  std::error_code ignored;
  if ((ec = copy_entry(from, scratch)) || (ec = moves.rename(scratch, to))) {
    fs::remove_all(scratch, ignored);
    return ec;
  }
  // An error here is returned although `to` is already whole, so a caller may then find the entry
  // under both names.
  fs::remove_all(from, ec);
  return ec;
}

bool is_move_scratch(const fs::path& target, const std::string& name) {
  return name.starts_with(scratch_prefix(target));
}

}  // namespace tessel::install
