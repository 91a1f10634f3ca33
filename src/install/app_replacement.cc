#include "install/app_replacement.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "install/app_data.h"
#include "install/entry_swaps.h"
#include "log/log.h"
#include "platform/rename.h"
#include "util/os_error.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

Result<void> stage_app(const SevenZip& seven_zip, const fs::path& archive, const Staging& staging,
                       std::string_view name) {
  // Only this run writes here.
  if (::mkdir(staging.app_unpacked().c_str(), kPrivateFolderMode) != 0) {
    log::error(log::kMain, "Failed to run installer");
    return util::os_error("cannot create " + staging.app_unpacked().string(), errno);
  }
  if (auto extracted = extract_installer_archive(seven_zip, archive, staging.app_unpacked());
      !extracted) {
    return extracted;
  }
  const std::string bundle_name = std::string(name) + ".app";
  auto bundle = staging.app_unpacked() / bundle_name;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(bundle, ec))) {
    log::error(log::kMain, "Failed to run installer");
    return make_error("the installer archive holds no " + bundle_name);
  }
  fs::rename(bundle, staging.app_fresh(), ec);
  if (ec) return make_error("cannot move " + bundle.string() + ": " + ec.message());
  return {};
}

Result<void> swap_app(const fs::path& app, const Staging& staging,
                      const platform::PrivilegedPrograms& programs,
                      platform::ChildProcesses& children) {
  EntrySwaps swap;
  swap.add(
      {.staged = staging.app_fresh(), .target = app, .aside = platform::replaced_copy_path(app)});
  auto swapped = swap.commit();
  if (swapped || !platform::lacks_permission(swap.failure())) return swapped;
  auto privileged = platform::execute_command_with_gui_sudo(
      programs, platform::privileged_swap_command(programs, app, staging.app_fresh()), children);
  if (!privileged) return privileged.error();
  return {};
}

void remove_replaced_app(const fs::path& app, const Staging& staging,
                         const platform::PrivilegedPrograms& programs,
                         platform::ChildProcesses& children) {
  for (const auto& old : {staging.app_fresh(), platform::replaced_copy_path(app)}) {
    if (!entry_exists(old)) continue;
    std::error_code ec;
    fs::remove_all(old, ec);
    if (!ec) continue;
    std::string why = ec.message();
    if (platform::lacks_permission(ec)) {
      auto removed = platform::execute_command_with_gui_sudo(
          programs, platform::remove_tree_command(programs, old), children);
      if (removed) continue;
      why = removed.message();
    }
    log::warn(log::kMain, "cannot remove the replaced application {}: {}", old.string(), why);
  }
}

}  // namespace tessel::install
