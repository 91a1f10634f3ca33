/*
 * Unpacks a release archive into a temporary folder and judges what came out, so that a bad
 * archive is refused before a feed names it. inspect_archive drives the rest: signature,
 * unpacking, then the checks for the archive's role, and last the case-collision warnings. The
 * first failed step ends the work with its error, while warnings are returned as a successful
 * result. The helpers on path lists touch no disk, and the temporary folder goes away on every
 * return path.
 */
#include "feedtool/archive_contents.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "install/app_bundle.h"
#include "install/archive_rules.h"
#include "install/component_staging.h"
#include "install/extract.h"
#include "parser/feed.h"
#include "platform/executable.h"
#include "util/quoted.h"

namespace tessel::feedtool {
namespace {

// Whether the file starts as a 7z or a zip archive does.
bool has_archive_signature(const std::filesystem::path& archive) {
  // A file that cannot be opened or is shorter than four bytes fails the read and so counts as no
  // archive.
  std::ifstream in(archive, std::ios::binary);
  std::string head(4, '\0');
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return false;
  return head == std::string("7z\xBC\xAF", 4) || head == std::string("PK\x03\x04", 4);
}

// A private temporary folder, removed with everything in it when this goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a mutable string. On
    // failure path_ stays empty, and inspect_archive tests for that.
    auto pattern = (std::filesystem::temp_directory_path() / "tessel-feed-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    // The error_code form keeps remove_all from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // A copy would have two owners delete the same folder, the first while the other still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What 7-Zip could not open reads as a property of the file; the rest as it stands.
Error unpack_error(std::string_view shown, const Error& error) {
  auto text = error.full_text();
  // The text after the first ": " is kept with its colon: "exec 7z error, error code 2: bad data"
  // for a.zip becomes "a.zip is not an archive 7-Zip can open: bad data".
  if (text.starts_with("exec 7z error, error code")) {
    auto colon = text.find(": ");
    return make_error(fmt::format("{} is not an archive 7-Zip can open{}", shown,
                                  colon == std::string::npos ? "" : text.substr(colon)));
  }
  return make_error(text);
}

}  // namespace

std::filesystem::path seven_zip_beside_executable(const std::filesystem::path& fallback) {
  if (auto dir = platform::executable_dir()) {
    std::error_code ec;
    if (std::filesystem::exists(*dir / "7z", ec)) return *dir / "7z";
  }
  return fallback;
}

Result<std::vector<std::string>> inspect_archive(const SevenZip& seven_zip,
                                                 const std::filesystem::path& archive,
                                                 std::string_view role, std::string_view name,
                                                 std::string_view shown_as) {
  const std::string shown =
      shown_as.empty() ? util::quoted(archive.string()) : std::string(shown_as);
  // Checked before any folder is made or 7-Zip runs, so other formats are refused even if 7-Zip
  // could open them.
  if (!has_archive_signature(archive)) {
    return make_error(fmt::format("{} is not a 7z or zip archive", shown));
  }
  ScratchFolder scratch;
  if (scratch.path().empty()) return make_error("cannot make a temporary folder");
  auto unpacked = scratch.path() / "unpacked";
  auto entries = install::extract_with_progress(seven_zip, archive, unpacked);
  if (!entries) return unpack_error(shown, entries.error());
  std::vector<std::string> paths;
  for (const auto& entry : *entries) {
    // Side files are left out of the name checks and warnings, but check_app_bundle below still
    // gets the full entry list.
    if (!install::is_side_file(entry.path)) paths.push_back(entry.path);
  }
  if (role == parser::kInstallerRole) {
    if (auto app = check_installer_contents(paths, name); !app) return app.error();
    auto bundle = unpacked / (std::string(name) + ".app");
    if (auto runnable = install::check_app_bundle(bundle, *entries); !runnable) {
      return runnable.error();
    }
  } else {
    // The role check looks at what is really on disk at the top level, not at the listed entries.
    // Sorting is needed because a directory iterator gives names in no fixed order.
    std::vector<std::string> top_level;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(unpacked, ec), end; !ec && it != end;
         it.increment(ec)) {
      top_level.push_back(it->path().filename().string());
    }
    std::sort(top_level.begin(), top_level.end());
    if (auto delivered = install::check_role_entry(role, top_level); !delivered) {
      return delivered.error();
    }
  }
  return case_collision_warnings(paths);
}

std::vector<std::string> top_level_entries(const std::vector<std::string>& paths) {
  std::vector<std::string> entries;
  for (const auto& path : paths) {
    // "Demo.app/Contents/Info.plist" gives "Demo.app"; a path without a separator is taken whole,
    // and one that starts with a separator gives an empty segment, which is skipped.
    auto first = path.substr(0, path.find_first_of("/\\"));
    if (first.empty()) continue;
    if (std::find(entries.begin(), entries.end(), first) == entries.end()) {
      entries.push_back(first);
    }
  }
  return entries;
}

Result<void> check_installer_contents(const std::vector<std::string>& paths,
                                      std::string_view name) {
  std::vector<std::string> apps;
  for (const auto& entry : top_level_entries(paths)) {
    // An application nested in another folder does not count, since just the first segments are
    // looked at.
    if (entry.ends_with(".app")) apps.push_back(entry);
  }
  const std::string wanted = std::string(name) + ".app";
  if (apps.empty()) {
    return make_error(fmt::format("the installer archive holds no application (wanted {})",
                                  util::quoted(wanted)));
  }
  if (apps.size() > 1) {
    return make_error(
        fmt::format("the installer archive holds {} applications, {}; the "
                    "installer takes exactly one",
                    apps.size(), util::quoted_list(apps)));
  }
  if (apps.front() != wanted) {
    return make_error(fmt::format("the installer archive holds {}, but the installer installs {}",
                                  util::quoted(apps.front()), util::quoted(wanted)));
  }
  return {};
}

std::vector<std::string> case_collision_warnings(const std::vector<std::string>& paths) {
  // Each folded path and the spellings met for it, in the order met.
  std::map<std::string, std::vector<std::string>> spellings;
  std::vector<std::string> order;
  for (const auto& path : paths) {
    auto folded = install::folded_path(path);
    auto& seen = spellings[folded];
    // The list of spellings is empty just the first time a folded path is met, so order gets each
    // one once.
    if (seen.empty()) order.push_back(folded);
    if (std::find(seen.begin(), seen.end(), path) == seen.end()) seen.push_back(path);
  }
  std::vector<std::string> warnings;
  for (const auto& folded : order) {
    const auto& seen = spellings[folded];
    // The same path listed twice was stored as one spelling, so it is no collision.
    if (seen.size() < 2) continue;
    warnings.push_back(
        fmt::format("{} would be one entry on a case-insensitive file system such as macOS's",
                    util::quoted_list(seen)));
  }
  return warnings;
}

}  // namespace tessel::feedtool
