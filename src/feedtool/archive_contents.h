// What a release's archives hold, unpacked as the installer unpacks them, and the checks the
// feed tool makes of it before a feed names them: the installer's own, and warnings for what
// only some file systems would get wrong. Blocking (7-Zip runs); no shared state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/seven_zip.h"
#include "util/result.h"

namespace tessel::feedtool {

using install::SevenZip;

// The `7z` beside the running executable when there is one, else `fallback`.
std::filesystem::path seven_zip_beside_executable(const std::filesystem::path& fallback);

// Unpacks `archive` into a temporary folder with the installer's own unpacking and applies the
// installer's checks: the archive rules (names, links, modes), and for the installer archive
// (`role` "installer") the one application `<name>.app` with its executable, else the role's
// top-level entry. Fails, with 7-Zip's own words, for a file that is not a 7z or zip archive.
// Gives the warnings: names that would be one on a case-insensitive file system. Messages name
// the archive `shown_as` (a downloaded file's address), by default by its path.
Result<std::vector<std::string>> inspect_archive(const SevenZip& seven_zip,
                                                 const std::filesystem::path& archive,
                                                 std::string_view role, std::string_view name,
                                                 std::string_view shown_as = {});

// The first segment of each path, each once, in the order met.
std::vector<std::string> top_level_entries(const std::vector<std::string>& paths);

// Refuses an installer archive that holds no "<name>.app", another application, or more than one.
Result<void> check_installer_contents(const std::vector<std::string>& paths, std::string_view name);

// A warning for each set of paths that a case-insensitive file system storing names decomposed
// (macOS's default) would take for one.
std::vector<std::string> case_collision_warnings(const std::vector<std::string>& paths);

}  // namespace tessel::feedtool
