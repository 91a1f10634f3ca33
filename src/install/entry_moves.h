// Moving the entries of a commit: the renames the commit and its recovery make, and one way to
// move an entry that also works where the two names lie on different mounts. Any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

namespace tessel::install {

// The renames a commit makes; tests hand in ones that fail as a file system can.
struct EntryMoves {
  using Move =
      std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;
  static EntryMoves of_system();
  Move rename;
  // Exchanges two names in one step; exchange_unsupported() tells when two renames must do.
  Move exchange;
};

// A copy of the entry `from` at `to`: a folder with everything in it, links as links, modes
// kept. Nothing is written through a link.
std::error_code copy_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to`. Where no rename reaches (another mount), `from` is copied to a scratch
// name beside `to` (see is_move_scratch), renamed into place, and only then removed, so `to` is
// never seen half written and `from` stays until `to` is whole.
std::error_code move_entry(const EntryMoves& moves, const std::filesystem::path& from,
                           const std::filesystem::path& to);

// Whether `name` is a scratch name move_entry used for `target`, which a killed move leaves.
bool is_move_scratch(const std::filesystem::path& target, const std::string& name);

}  // namespace tessel::install
