// The installation's records, left for the installed product to read: `componments.json` (the
// components the last installation placed) and `app-extra-info.json` (what the page hands over
// after a success). Both are replaced whole, so a reader never sees half a record. The
// installer never reads them back. Any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "download/local_component.h"
#include "install/entry_swaps.h"
#include "util/result.h"

namespace tessel::install {

inline constexpr std::string_view kComponentsJsonName = "componments.json";
inline constexpr std::string_view kAppExtraInfoName = "app-extra-info.json";

// The `node_modules` archive delivers either a folder of that name or an archive file under a
// temporary name, which placement renames to `node_modules.asar`.
inline constexpr std::string_view kNodeModulesRole = "node_modules";
inline constexpr std::string_view kNodeModulesTemporaryName = "node_modules.asar_tmp";
inline constexpr std::string_view kNodeModulesArchiveName = "node_modules.asar";

// Where a placed component of `role` lives in `component_folder`.
// `exists` tells whether an entry of the folder is there; by default, whether it is now.
std::filesystem::path installed_location(
    const std::filesystem::path& component_folder, const std::string& role,
    const std::function<bool(const std::filesystem::path&)>& exists = {});

// One compact JSON object keyed by role (a later component replaces an earlier one of the same
// role), each value a component's record with `path` set to where it was installed in
// `component_folder`.
Result<void> write_components_json(const std::filesystem::path& file,
                                   const std::filesystem::path& component_folder,
                                   const std::vector<download::LocalComponent>& components);

// Stages `componments.json` as it will be once `swaps` are made: written into
// `staging_folder` (made if need be), with the swap that puts it in the place of `file`.
Result<EntrySwap> stage_components_json(const std::filesystem::path& file,
                                        const std::filesystem::path& component_folder,
                                        const std::vector<download::LocalComponent>& components,
                                        const std::vector<EntrySwap>& swaps,
                                        const std::filesystem::path& staging_folder);

// Writes `info` as it stands into `app-extra-info.json` of the product data folder. The folder
// is the installation's to create: without it nothing is written.
Result<void> write_app_extra_info(const std::filesystem::path& product_folder,
                                  std::string_view info);

}  // namespace tessel::install
