/*
 * Unpacks an archive in separate runs of 7-Zip: one lists it, one extracts, and one more reads the
 * links' texts if there are links to make. unpack_archive sorts the checked entries into those the
 * extraction skips and the links to make afterwards; both vectors point into the entry vector,
 * which must not change while they are in use. Links are made after the extraction, so no
 * extracted file can pass through one, and settle_entries comes last because it expects them in
 * place.
 */
#include "install/archive_unpack.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "install/archive_rules.h"
#include "log/log.h"
#include "util/os_error.h"
#include "util/quoted.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;
using Kind = ArchiveEntry::Kind;

bool is_link(const ArchiveEntry& entry) {
  return entry.kind == Kind::link;
}

// Appends to the path's text, so "/tmp/x" gives "/tmp/x.links", beside the unpacked files and not
// among them. The destination must come without a trailing slash, or the list would land inside
// it.
fs::path list_file(const fs::path& destination, std::string_view what) {
  return fs::path(destination.string() + "." + std::string(what));
}

Result<void> write_list(const fs::path& file, const std::vector<const ArchiveEntry*>& entries) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const auto* entry : entries) out << entry->path << '\n';
  // Closing flushes what is still buffered, so that a full disk shows in the stream's state before
  // it is tested.
  out.close();
  if (!out) return make_error("cannot write " + file.string());
  return {};
}

// Reads every link's text in one run: 7-Zip writes the entries' bytes in archive order, each as
// long as the listing says.
Result<void> make_links(const SevenZip& seven_zip, const fs::path& archive,
                        const fs::path& destination, const std::vector<const ArchiveEntry*>& links,
                        std::string_view target) {
  if (links.empty()) return {};
  auto read_list = list_file(destination, "links");
  if (auto written = write_list(read_list, links); !written) return written;
  auto read = run_seven_zip(seven_zip, read_args(archive, read_list), destination, target);
  std::error_code ec;
  fs::remove(read_list, ec);
  // Looked at only after the list is removed, so a failed run does not leave it behind.
  if (!read) return read.error();
  std::string_view texts = read->out;
  std::uint64_t expected = 0;
  for (const auto* link : links) expected += link->size;
  // The texts come without separators, so only the sizes tell where one ends: with sizes 3 and 5
  // there must be 8 bytes, the first link taking bytes 0 to 2 and the second 3 to 7. With another
  // total the cuts could fall in the wrong places, so no link is made.
  if (texts.size() != expected) {
    return make_error("7-Zip gave " + std::to_string(texts.size()) +
                      " bytes for the archive's links, its listing says " +
                      std::to_string(expected));
  }
  for (const auto* link : links) {
    std::string text(texts.substr(0, link->size));
    texts.remove_prefix(link->size);
    // symlink takes a C string and would silently cut the text at the NUL.
    if (text.find('\0') != std::string::npos) {
      return make_error("the archive's link " + util::quoted(link->path) + " holds a NUL byte");
    }
    auto path = destination / link->path;
    // An archive need not list a link's folder, so it may not exist yet; one that does is no
    // error.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return util::fs_error("cannot create " + path.parent_path().string(), ec);
    if (::symlink(text.c_str(), path.c_str()) != 0) {
      return util::os_error("cannot make the link " + path.string(), errno);
    }
  }
  return {};
}

bool is_kind(const fs::file_status& status, Kind kind) {
  switch (kind) {
    case Kind::folder:
      return fs::is_directory(status);
    case Kind::link:
      return fs::is_symlink(status);
    case Kind::file:
      return fs::is_regular_file(status);
  }
  return false;
}

// Every entry is in place as what it was archived as, with its mode. 7-Zip names an entry it
// could not write in its error output; one that it skipped silently is caught here.
Result<void> settle_entries(const std::vector<ArchiveEntry>& entries, const fs::path& destination) {
  for (const auto& entry : entries) {
    // Left out of the extraction on purpose, so their absence is no failure.
    if (is_side_file(entry.path)) continue;
    auto path = destination / entry.path;
    std::error_code ec;
    // Looks at the entry itself: following a link would report the kind of its target, or nothing
    // for a dangling one.
    auto status = fs::symlink_status(path, ec);
    if (ec || !is_kind(status, entry.kind)) {
      return make_error("7-Zip did not unpack the archive's entry " + util::quoted(entry.path));
    }
    // chmod follows links and would change whatever the link points at. An entry without a mode
    // keeps the one it was unpacked with.
    if (is_link(entry) || !entry.mode) continue;
    // Not a link, nor below one: the rules saw to that.
    if (::chmod(path.c_str(), installed_mode(entry)) != 0) {
      return util::os_error("cannot set the mode of " + path.string(), errno);
    }
  }
  return {};
}

}  // namespace

std::uint32_t installed_mode(const ArchiveEntry& entry) {
  auto bits = entry.mode.value_or(0) & 0777u;
  // A file's 04755 becomes 0755, and a folder's 0555 becomes 0755. settle_entries needs the
  // folder's owner bits too: it may set a folder's mode before it reaches the entries below, which
  // it could not look up without the search bit.
  return entry.kind == Kind::folder ? bits | S_IRWXU : bits;
}

Result<std::vector<ArchiveEntry>> unpack_archive(const SevenZip& seven_zip, const fs::path& archive,
                                                 const fs::path& destination,
                                                 const UnpackLog& log) {
  auto listed = run_seven_zip(seven_zip, list_args(archive), destination, log.target);
  if (!listed) return listed.error();
  auto entries = parse_listing(listed->out);
  if (!entries) return entries.error();
  if (auto allowed = check_archive_entries(*entries); !allowed) {
    log::error(log.target, "refused {}: {}", archive.string(), allowed.message());
    return allowed.error();
  }

  std::vector<const ArchiveEntry*> skipped;
  std::vector<const ArchiveEntry*> links;
  for (const auto& entry : *entries) {
    bool side = is_side_file(entry.path);
    if (side || is_link(entry)) skipped.push_back(&entry);
    // A link that is also a side file is skipped but not made later.
    if (!side && is_link(entry)) links.push_back(&entry);
  }
  // Stays empty when nothing is to be skipped; then there is no list to write or to remove.
  fs::path skipped_list;
  if (!skipped.empty()) {
    skipped_list = list_file(destination, "skipped");
    if (auto written = write_list(skipped_list, skipped); !written) return written.error();
  }
  auto args = extract_args(archive, skipped_list);
  if (log.before_unpacking) log.before_unpacking(args);
  auto unpacked = run_seven_zip(seven_zip, std::move(args), destination, log.target);
  std::error_code ec;
  if (!skipped_list.empty()) fs::remove(skipped_list, ec);
  if (!unpacked) return unpacked.error();

  if (auto made = make_links(seven_zip, archive, destination, links, log.target); !made) {
    return made.error();
  }
  if (auto settled = settle_entries(*entries, destination); !settled) return settled.error();
  // A `__MACOSX` folder 7-Zip made for entries it then skipped.
  fs::remove_all(destination / "__MACOSX", ec);
  log::debug(log.target, "unpacked {}: {} entries, {} links", archive.string(), entries->size(),
             links.size());
  return entries;
}

}  // namespace tessel::install
