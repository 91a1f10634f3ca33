// Replacing the installed application: the installer archive is unpacked into the staging beside
// the application and checked, then the unpacked application is swapped in by renames and the
// replaced copy removed last. Administrator rights are asked for only when a step is refused
// for want of them. Runs on the install pipeline's thread; 7-Zip and the privileged commands
// block it until they end.
#pragma once

#include <filesystem>
#include <string_view>

#include "install/extract.h"
#include "install/staging.h"
#include "platform/child_processes.h"
#include "platform/privileged_command.h"
#include "util/result.h"

namespace tessel::install {

// Unpacks the archive into staging.app_unpacked() and moves the `<name>.app` it must hold to
// staging.app_fresh(). Nothing installed is touched.
Result<void> stage_app(const SevenZip& seven_zip, const std::filesystem::path& archive,
                       const Staging& staging, std::string_view name);

// Puts staging.app_fresh() in the place of `app` in one exchange of names (two renames where the
// file system cannot exchange). Refused for want of rights, the privileged swap command does it
// under the administrator's authentication. On failure `app` is as it was.
Result<void> swap_app(const std::filesystem::path& app, const Staging& staging,
                      const platform::PrivilegedPrograms& programs,
                      platform::ChildProcesses& children);

// Removes the copy that swap_app replaced, wherever the swap left it, with administrator rights
// when they are needed. A copy that stays is logged, not an error: the new application is in
// place.
void remove_replaced_app(const std::filesystem::path& app, const Staging& staging,
                         const platform::PrivilegedPrograms& programs,
                         platform::ChildProcesses& children);

}  // namespace tessel::install
