// run_install: one whole installation, from the feed to the replaced application. Blocking;
// runs on the install command's task and starts one task per component download.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "download/download_file.h"
#include "install/app_info.h"
#include "install/extract.h"
#include "install/progress_events.h"
#include "install/run_gate.h"
#include "net/client_factory.h"
#include "parser/feed_cache.h"
#include "parser/feed_fetch.h"
#include "platform/child_processes.h"
#include "platform/env.h"
#include "platform/privileged_command.h"
#include "runtime/stop.h"
#include "runtime/task.h"
#include "util/result.h"

namespace tessel::install {

// What an installation needs from the process, built once by start-up; tests hand in temporary
// folders, servers and clients of their own.
struct InstallContext {
  platform::Env env;  // folders
  net::ClientFactory make_client;
  std::string config_host;  // serves the fallback feed
  SevenZip seven_zip;
  // Registers the privileged removal of an old application, so quitting ends it too.
  platform::ChildProcesses& children;
  // What asks for administrator rights when the application's folder needs them.
  platform::PrivilegedPrograms privileged;
  parser::FeedCache& cache;
  parser::FeedLimits feed_limits;
  download::DownloadLimits download_limits;
  // Runs before each download and progress thread starts; tests inject failures to create one.
  runtime::StartHook before_thread_start = {};
  // Called at each named point of the commit (see commit.h); tests end the process there.
  std::function<void(std::string_view point)> at_commit_point = {};
};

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
