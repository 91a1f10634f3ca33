// What a release's archives hold, as 7-Zip lists them, and the checks the feed tool makes of it
// before a feed names them: the installer's archive must hold the one application the installer
// looks for, each component's archive should hold an entry named after its role. Blocking (7-Zip
// runs); no shared state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_processes.h"
#include "util/result.h"

namespace tessel::feedtool {

struct SevenZipProgram {
  std::filesystem::path program;
  platform::ChildProcesses& children;
};

// The `7z` beside the running executable when there is one, else `fallback`.
std::filesystem::path seven_zip_beside_executable(const std::filesystem::path& fallback);

// The paths of every entry of `archive`; fails, with 7-Zip's own words, for a file that is not a
// 7z or zip archive (the two the installer unpacks).
Result<std::vector<std::string>> list_archive(const SevenZipProgram& seven_zip,
                                              const std::filesystem::path& archive);

// The first segment of each path, each once, in the order met.
std::vector<std::string> top_level_entries(const std::vector<std::string>& paths);

// Refuses an installer archive that holds no "<name>.app", another application, or more than one.
Result<void> check_installer_contents(const std::vector<std::string>& paths, std::string_view name);

// A warning when a component's archive has no top-level entry named after its role (or, for
// `node_modules`, the entry placement renames to it).
std::optional<std::string> component_contents_warning(const std::vector<std::string>& paths,
                                                      std::string_view role);

// Digits and dots ("2.10.1"), optionally followed by a pre-release suffix ("2.1.0-beta.2").
bool is_release_version(std::string_view version);

// Negative, zero or positive as `a` is older than, the same as or newer than `b`: numbers compared
// part by part, a pre-release before its release. Texts that are not versions compare as text.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace tessel::feedtool
