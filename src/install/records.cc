#include "install/records.h"

#include <system_error>

#include "util/atomic_file.h"

namespace tessel::install {

std::filesystem::path installed_location(const std::filesystem::path& component_folder,
                                         const std::string& role) {
  if (role != kNodeModulesRole) return component_folder / role;
  std::error_code ec;
  auto folder = component_folder / kNodeModulesRole;
  if (std::filesystem::exists(folder, ec)) return folder;
  return component_folder / kNodeModulesArchiveName;
}

Result<void> write_components_json(const std::filesystem::path& file,
                                   const std::filesystem::path& component_folder,
                                   const std::vector<download::LocalComponent>& components) {
  auto records = nlohmann::ordered_json::object();
  for (const auto& component : components) {
    download::LocalComponent installed = component;
    installed.path = installed_location(component_folder, component.role).string();
    records[component.role] = to_json(installed);
  }
  std::string text;
  try {
    text = records.dump();
  } catch (const nlohmann::json::exception& e) {
    return make_error(e.what());  // text that is not UTF-8
  }
  return util::replace_file_content(file, text);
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
