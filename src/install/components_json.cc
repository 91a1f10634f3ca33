#include "install/components_json.h"

#include <system_error>

#include "util/atomic_file.h"

namespace tessel::install {
namespace {

// The `node_modules` archive delivers either a folder of that name or an archive file that
// placement renamed to `node_modules.asar`.
std::filesystem::path installed_location(const std::filesystem::path& component_folder,
                                         const std::string& role) {
  if (role != "node_modules") return component_folder / role;
  std::error_code ec;
  auto folder = component_folder / "node_modules";
  if (std::filesystem::exists(folder, ec)) return folder;
  return component_folder / "node_modules.asar";
}

}  // namespace

Result<void> write_components_json(const std::filesystem::path& file,
                                   const std::filesystem::path& component_folder,
                                   const std::vector<LocalComponent>& components) {
  auto records = nlohmann::ordered_json::object();
  for (const auto& component : components) {
    LocalComponent installed = component;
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

}  // namespace tessel::install
