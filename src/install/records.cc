/*
 * Writes the product's two record files and works out where each component lies once placed. Both
 * ways of writing the component record share components_json and differ in how they test for an
 * entry: write_components_json looks at the disk as it is, while stage_components_json answers
 * from the planned swaps, because its text is written before they are made. The staged file is
 * returned as one more swap, so the record can change together with the components it describes.
 */
#include "install/records.h"

#include <system_error>

#include "util/atomic_file.h"
#include "util/os_error.h"

namespace tessel::install {

namespace {

using Exists = std::function<bool(const std::filesystem::path&)>;

Result<std::string> components_json(const std::filesystem::path& component_folder,
                                    const std::vector<download::LocalComponent>& components,
                                    const Exists& exists) {
  auto records = nlohmann::ordered_json::object();
  for (const auto& component : components) {
    // The copy takes the installed path; the caller's component keeps the downloaded one, which
    // commit_all still uses to clean up after the commit.
    download::LocalComponent installed = component;
    installed.path = installed_location(component_folder, component.role, exists).string();
    records[component.role] = to_json(installed);
  }
  try {
    return records.dump();
  } catch (const nlohmann::json::exception& e) {
    return make_error(e.what());  // text that is not UTF-8
  }
}

}  // namespace

std::filesystem::path installed_location(const std::filesystem::path& component_folder,
                                         const std::string& role, const Exists& exists) {
  // Only node_modules has two possible places. The folder wins if it exists; otherwise the
  // archive's path is returned without a test that it is there.
  if (role != kNodeModulesRole) return component_folder / role;
  auto folder = component_folder / kNodeModulesRole;
  std::error_code ec;
  if (exists ? exists(folder) : std::filesystem::exists(folder, ec)) return folder;
  return component_folder / kNodeModulesArchiveName;
}

Result<void> write_components_json(const std::filesystem::path& file,
                                   const std::filesystem::path& component_folder,
                                   const std::vector<download::LocalComponent>& components) {
  auto text = components_json(component_folder, components, {});
  if (!text) return text.error();
  return util::replace_file_content(file, *text);
}

Result<EntrySwap> stage_components_json(const std::filesystem::path& file,
                                        const std::filesystem::path& component_folder,
                                        const std::vector<download::LocalComponent>& components,
                                        const std::vector<EntrySwap>& swaps,
                                        const std::filesystem::path& staging_folder) {
  // What the folder will hold: what the swaps bring, and what they leave alone.
  auto after_swaps = [&swaps](const std::filesystem::path& entry) {
    for (const auto& swap : swaps) {
      // A swap with nothing staged leaves its target empty. If the plan clears the node_modules
      // folder this way, the answer is false and the record names node_modules.asar, even though
      // the folder is still on disk now.
      if (swap.target == entry) return swap.staged.has_value();
    }
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is missing still counts as an
    // entry.
    return std::filesystem::exists(std::filesystem::symlink_status(entry, ec));
  };
  auto text = components_json(component_folder, components, after_swaps);
  if (!text) return text.error();
  std::error_code ec;
  std::filesystem::create_directories(staging_folder, ec);
  if (ec) return util::fs_error("cannot create " + staging_folder.string(), ec);
  auto staged = staging_folder / kComponentsJsonName;
  if (auto written = util::replace_file_content(staged, *text); !written) return written.error();
  return EntrySwap{.staged = staged,
                   .target = file,
                   .aside = staging_folder / (std::string(kComponentsJsonName) + ".replaced")};
}

Result<void> write_app_extra_info(const std::filesystem::path& product_folder,
                                  std::string_view info) {
  std::error_code ec;
  if (!std::filesystem::is_directory(product_folder, ec)) {
    return make_error("no product data folder: " + product_folder.string());
  }
  return util::replace_file_content(product_folder / kAppExtraInfoName, info);
}

}  // namespace tessel::install
