/*
 * Places components one after another, directly in the component folder. install_components checks
 * every role before anything is touched, then sends an event for each component and calls place.
 * place removes the old entry named by the role, unpacks the archive into the folder, deletes the
 * archive and gives the node_modules content its final name. The first failure ends the run, with
 * the components before it already placed.
 */
#include "install/install_components.h"

#include <system_error>

#include "install/records.h"
#include "log/log.h"
#include "parser/feed_reader.h"
#include "util/quoted.h"

namespace tessel::install {
namespace {

using download::LocalComponent;

// Every component is unpacked at the top of the component folder, and its role names the entry
// that is removed first. A role that is not one plain name (empty, "..", a separator, an
// absolute path) would point that removal outside the folder.
Result<void> check_roles(const std::vector<LocalComponent>& components) {
  for (const auto& component : components) {
    if (!parser::is_safe_role(component.role)) {
      return make_error("invalid component role: " + util::quoted(component.role));
    }
  }
  return {};
}

// Something answers to the name, a dangling link included.
bool entry_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

Result<void> remove_old_entry(const std::filesystem::path& target, const std::string& role) {
  // On a first installation there is nothing to remove, which is no failure.
  if (!entry_exists(target)) return {};
  log::debug(log::kMain, "removing old component dir: {}", role);
  std::error_code ec;
  // If the entry is a link, the link itself goes and what it points to stays.
  std::filesystem::remove_all(target, ec);
  if (ec) return make_error(ec.message());
  return {};
}

// The `node_modules` archive may deliver its content under a temporary name.
Result<void> rename_node_modules(const std::filesystem::path& component_folder) {
  auto temporary = component_folder / kNodeModulesTemporaryName;
  // The archive may also use the final name directly, so a missing temporary one is fine.
  if (!entry_exists(temporary)) return {};
  log::debug(log::kMain, "rename {} to {}", kNodeModulesTemporaryName, kNodeModulesArchiveName);
  std::error_code ec;
  // A file already under the final name is replaced by the rename.
  std::filesystem::rename(temporary, component_folder / kNodeModulesArchiveName, ec);
  if (ec) return make_error(ec.message());
  return {};
}

Result<void> place(const LocalComponent& component, const std::filesystem::path& component_folder,
                   const install::SevenZip& seven_zip) {
  // Unpacking only adds and overwrites, so files that the new archive no longer holds would
  // otherwise remain from the old entry.
  if (auto removed = remove_old_entry(component_folder / component.role, component.role);
      !removed) {
    return removed;
  }
  // Without a path the name is empty, and extract_with_progress fails to open it.
  const std::string archive = component.path.value_or("");
  log::info(log::kMain, "Extracting file: {} to {}", archive,
            util::quoted(component_folder.string()));
  if (auto extracted = install::extract_with_progress(seven_zip, archive, component_folder);
      !extracted) {
    log::info(log::kMain, "Failed to extract file: {}", archive);
    return extracted;
  }
  log::debug(log::kMain, "Extracted file");
  std::error_code ec;
  // Reached only once unpacking has succeeded, so a failed archive stays on disk. Failing to
  // delete it is ignored, as the component is already unpacked.
  if (std::filesystem::remove(archive, ec)) log::debug(log::kMain, "Removed zip file");
  if (component.role == kNodeModulesRole) return rename_node_modules(component_folder);
  return {};
}

}  // namespace

Result<void> install_components(const std::vector<LocalComponent>& components,
                                const std::filesystem::path& component_folder,
                                const SendState& send_state, const SevenZip& seven_zip) {
  // All roles are checked up front, so a bad one late in the list can't stop the run after earlier
  // entries were removed.
  if (auto checked = check_roles(components); !checked) return checked;
  std::uint64_t total = 0;
  // Summed beforehand because each event carries the total and divides by it.
  for (const auto& component : components) total += component.size;
  std::uint64_t installed = 0;
  for (const auto& component : components) {
    // Counts only the components already done: with sizes 100 and 300 the two events carry 0 and
    // 22.5. The last event therefore stays below 90 when the last component has a size.
    double progress = static_cast<double>(installed) / static_cast<double>(total) * 90.0;
    send_state({.state = InstallState::installing,
                .role = component.role,
                .progress = progress,
                .total_bytes = total});
    if (auto placed = place(component, component_folder, seven_zip); !placed) return placed;
    installed += component.size;
  }
  return {};
}

}  // namespace tessel::install
