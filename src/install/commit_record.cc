/*
 * Stores the state of a commit as JSON, reads it back, and checks that the places it names are the
 * product's. The writer and the reader must agree on the keys. Reading checks the file's type and
 * owner and the record's form, but not its paths; check_record_places does that as a separate
 * step, which belongs before anything acts on a record that was read. Identities come from file_id
 * and are stored as an array of device and inode, or as null where there was no entry.
 */
#include "install/commit_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/privileged_command.h"
#include "util/atomic_file.h"
#include "util/os_error.h"
#include "util/unique_fd.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json id_json(const std::optional<FileId>& id) {
  if (!id) return nullptr;
  return json::array({id->device, id->inode});
}

std::optional<FileId> id_from(const json& value) {
  if (!value.is_array()) return std::nullopt;
  // `at` throws when the array is too short, and `get` when an element is, say, a string;
  // read_commit_record catches both and refuses the record.
  return FileId{.device = value.at(0).get<std::uint64_t>(),
                .inode = value.at(1).get<std::uint64_t>()};
}

// An absolute path without "." or ".." segments.
bool is_plain_absolute(const fs::path& path) {
  if (!path.is_absolute()) return false;
  for (const auto& part : path.relative_path()) {
    // An empty part comes from a trailing slash, so "/a/b/" is refused too. is_below compares
    // parts as written, and without this test "/p/../q" would count as below "/p".
    if (part == "." || part == ".." || part.empty()) return false;
  }
  return true;
}

bool is_below(const fs::path& path, const fs::path& folder) {
  // Compares whole parts, not characters: "/data/app2" is not below "/data/app". The comparison
  // stops at the shorter path's end, so a path shorter than the folder leaves `end` before
  // folder.end().
  auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end() &&
         std::distance(folder.begin(), folder.end()) < std::distance(path.begin(), path.end());
}

bool is_product_place(const fs::path& path, const RecordPlaces& places) {
  if (!is_plain_absolute(path)) return false;
  if (is_below(path, places.product)) return true;
  // Only direct children of the applications folder can match. For the name "X" these are "X.app",
  // anything starting with ".X.app", and "X.app" with the replaced suffix.
  if (path.parent_path() != places.applications) return false;
  auto name = path.filename().string();
  auto app = places.name + ".app";
  return name == app || name.starts_with("." + app) ||
         name == app + std::string(platform::kReplacedSuffix);
}

}  // namespace

std::optional<FileId> file_id(const fs::path& path) {
  struct stat info {};
  // Any failure reads as no entry, not only a missing name.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{.device = static_cast<std::uint64_t>(info.st_dev),
                .inode = static_cast<std::uint64_t>(info.st_ino)};
}

Result<void> write_commit_record(const fs::path& file, const CommitRecord& record) {
  auto swaps = json::array();
  for (const auto& swap : record.swaps) {
    swaps.push_back({{"target", swap.target.string()},
                     {"staged", swap.staged ? json(swap.staged->string()) : json(nullptr)},
                     {"aside", swap.aside.string()},
                     {"fresh", id_json(swap.fresh)},
                     {"replaced", id_json(swap.replaced)},
                     {"rights", swap.with_rights}});
  }
  auto scratch = json::array();
  for (const auto& path : record.scratch) scratch.push_back(path.string());
  std::string text;
  // The text is complete before the file is touched, so a failure here leaves the earlier record
  // as it was.
  try {
    text = json{{"swaps", swaps}, {"scratch", scratch}, {"done", record.done}}.dump();
  } catch (const json::exception& e) {
    return make_error(e.what());  // a path that is not UTF-8
  }
  if (auto written = util::replace_file_content(file, text); !written) {
    return reworded(written.error(), "cannot write " + file.string() + ": " + written.message());
  }
  return {};
}

Result<std::optional<CommitRecord>> read_commit_record(const fs::path& file) {
  // O_NOFOLLOW makes the open fail when the name itself is a link. O_NONBLOCK lets a FIFO without
  // a writer open at once, so that the file type test below can refuse it.
  util::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    // No record is a success with an empty optional, which callers can tell from a record that
    // could not be read.
    if (errno == ENOENT) return std::optional<CommitRecord>();
    return util::os_error("cannot read " + file.string(), errno);
  }
  struct stat info {};
  // Asks the open descriptor, not the name, so the checks hold for the very file that is read even
  // if the name is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return util::os_error("cannot read " + file.string(), errno);
  if (!S_ISREG(info.st_mode)) return make_error(file.string() + " is not a file");
  if (info.st_uid != ::geteuid()) return make_error(file.string() + " belongs to another user");
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    // Must come before the append, where a negative count would turn into a huge size.
    if (n < 0) return util::os_error("cannot read " + file.string(), errno);
    text.append(buffer, static_cast<std::size_t>(n));
  }
  try {
    auto value = json::parse(text);
    CommitRecord record;
    for (const auto& swap : value.at("swaps")) {
      RecordedSwap read{.target = swap.at("target").get<std::string>(),
                        .aside = swap.at("aside").get<std::string>(),
                        .fresh = id_from(swap.at("fresh")),
                        .replaced = id_from(swap.at("replaced"))};
      // Null, written for a swap that only removes its target, leaves `staged` absent.
      if (swap.at("staged").is_string()) read.staged = swap.at("staged").get<std::string>();
      // A record without this key reads as a swap without rights; the other keys are required.
      read.with_rights = swap.value("rights", false);
      record.swaps.push_back(std::move(read));
    }
    for (const auto& path : value.at("scratch"))
      record.scratch.emplace_back(path.get<std::string>());
    record.done = value.at("done").get<std::size_t>();
    return std::optional<CommitRecord>(std::move(record));
  } catch (const json::exception& e) {
    return make_error("the interrupted installation's record " + file.string() +
                      " cannot be read: " + e.what());
  }
}

Result<void> check_record_places(const CommitRecord& record, const RecordPlaces& places) {
  // Each place, and whether its entry must be the user's own.
  std::vector<std::pair<fs::path, bool>> named;
  for (const auto& path : record.scratch) named.emplace_back(path, true);
  for (const auto& swap : record.swaps) {
    named.emplace_back(swap.target, !swap.with_rights);
    named.emplace_back(swap.aside, !swap.with_rights);
    // Rights relax the owner check for the target and the aside only; the staged copy must be the
    // user's own either way.
    if (swap.staged) named.emplace_back(*swap.staged, true);
  }
  for (const auto& [path, users_own] : named) {
    if (!is_product_place(path, places)) {
      return make_error("the record names " + path.string() + ", which is not the product's");
    }
    struct stat info {};
    // A place where nothing is found passes, since a swap may already have moved its entry away. A
    // link is judged by its own owner, not its target's.
    if (users_own && ::lstat(path.c_str(), &info) == 0 && info.st_uid != ::geteuid()) {
      return make_error("the record names " + path.string() + ", which belongs to another user");
    }
  }
  return {};
}

}  // namespace tessel::install
