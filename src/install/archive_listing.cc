/*
 * Turns 7-Zip's text listing into entries with a path, size, kind and Unix mode. parse_listing
 * folds lines into one Record until the next Path line, then entry_of checks and converts it;
 * parse_unix_mode reads the mode out of the attributes. One bad record refuses the whole listing,
 * while a mode that cannot be read is just left unset.
 */
#include "install/archive_listing.h"

#include <charconv>

#include "util/ascii.h"

namespace tessel::install {
namespace {

constexpr std::string_view kSeparator = " = ";

// One "Name = value" record of the listing, folded as it is read.
struct Record {
  std::optional<std::string> path;
  bool folder = false;
  std::string attributes;
  std::string size;
};

Result<ArchiveEntry> entry_of(const Record& record) {
  if (!record.path) return make_error("7-Zip listed an entry without a path");
  ArchiveEntry entry{.path = *record.path};
  if (!record.size.empty()) {
    const auto* end = record.size.data() + record.size.size();
    auto [at, ec] = std::from_chars(record.size.data(), end, entry.size);
    // Digits followed by anything else, and numbers too large for the field, are refused; an empty
    // size keeps the entry's default.
    if (ec != std::errc() || at != end) {
      return make_error("7-Zip listed " + entry.path + " with the size " + record.size);
    }
  }
  auto mode = parse_unix_mode(record.attributes);
  if (mode) entry.mode = mode->bits;
  // Either sign is enough, since an entry without a Unix mode has only its Folder line.
  if (record.folder || (mode && mode->type == 'd')) {
    entry.kind = ArchiveEntry::Kind::folder;
  } else if (mode && mode->type == 'l') {
    entry.kind = ArchiveEntry::Kind::link;
  }
  return entry;
}

}  // namespace

std::optional<UnixMode> parse_unix_mode(std::string_view attributes) {
  attributes = util::trim(attributes);
  auto last = attributes.find_last_of(' ');
  // The mode is the last word: "A drwxr-xr-x" gives type d and bits 0755. A lone "A" is not ten
  // characters long and gives no mode.
  auto word = last == std::string_view::npos ? attributes : attributes.substr(last + 1);
  if (word.size() != 10) return std::nullopt;
  // rwx for owner, group and others; s/S and t/T carry the set-id and sticky bits.
  static constexpr std::uint32_t kSpecial[] = {04000, 02000, 01000};
  UnixMode mode{.type = word[0]};
  for (std::size_t i = 0; i < 9; ++i) {
    char c = word[1 + i];
    // Runs from the owner's r at 0400 down to the others' x at 0001.
    auto bit = std::uint32_t{1} << (8 - i);
    bool execute_place = i % 3 == 2;
    if (c == '-') continue;
    if (c == "rwx"[i % 3]) {
      mode.bits |= bit;
    } else if (execute_place && (c == 's' || c == 't')) {
      // Lowercase means execute as well: rws for the owner gives 0700 and 04000, rwS only 0600 and
      // 04000.
      mode.bits |= bit | kSpecial[i / 3];
    } else if (execute_place && (c == 'S' || c == 'T')) {
      mode.bits |= kSpecial[i / 3];
    } else {
      return std::nullopt;
    }
  }
  return mode;
}

Result<std::vector<ArchiveEntry>> parse_listing(std::string_view listing) {
  std::vector<ArchiveEntry> entries;
  Record record;
  bool open = false;
  auto close = [&]() -> Result<void> {
    if (!open) return {};
    auto entry = entry_of(record);
    if (!entry) return entry.error();
    entries.push_back(std::move(*entry));
    record = {};
    open = false;
    return {};
  };
  while (!listing.empty()) {
    auto end = listing.find('\n');
    auto line = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first separator splits the line, so "Path = a = b" keeps the path "a = b".
    auto separator = line.find(kSeparator);
    if (separator == std::string_view::npos) continue;
    auto name = line.substr(0, separator);
    auto value = line.substr(separator + kSeparator.size());
    if (name == "Path") {
      // Every entry's record starts with its path.
      if (auto closed = close(); !closed) return closed.error();
      record.path = std::string(value);
      open = true;
    } else if (name == "Folder") {
      record.folder = value == "+";
    } else if (name == "Attributes") {
      record.attributes = std::string(value);
    } else if (name == "Size") {
      record.size = std::string(util::trim(value));
    }
  }
  // No further Path line comes to close the last record.
  if (auto closed = close(); !closed) return closed.error();
  return entries;
}

}  // namespace tessel::install
