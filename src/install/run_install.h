// run_install: one whole installation, from the feed to the replaced application. Blocking;
// runs on the install command's task and starts one task per component download. Its phases:
// the feed and the checks made before anything is downloaded (preflight.h), the product's folders
// and lock (product_folders.h), the downloads (component_downloads.h) with the unpacking beside
// them (unpacking.h), the gate, then the commit that swaps everything into place (commit.h).
#pragma once

#include <filesystem>
#include <string_view>

#include "install/app_info.h"
#include "install/install_context.h"
#include "install/progress_events.h"
#include "install/run_gate.h"
#include "platform/env.h"
#include "runtime/stop.h"
#include "util/result.h"

namespace tessel::install {

// Ends in success once the application is in the applications folder, or in the error whose text
// the page shows. A stop requested through `stop` ends it as a cancel does.
Result<void> run_install(const AppInfo& info, const SendState& send_state,
                         const InstallContext& context, const runtime::StopToken& stop = {});

// The same, started before anyone asked for it: the feed is fetched and the archives downloaded
// and checked into the download cache, but nothing else changes until `gate` opens. Cancelled
// through the gate, it stops its downloads and ends in an error.
Result<void> run_install(const AppInfo& info, const SendState& send_state,
                         const InstallContext& context, RunGate& gate);

// Where the installation puts the application: "<applications folder>/<name>.app".
Result<std::filesystem::path> installed_app_path(const platform::Env& env, std::string_view name);

}  // namespace tessel::install
