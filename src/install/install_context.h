// InstallContext: what an installation needs from the process.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "download/download_file.h"
#include "install/entry_moves.h"
#include "install/extract.h"
#include "net/client_factory.h"
#include "parser/feed_cache.h"
#include "parser/feed_fetch.h"
#include "platform/child_processes.h"
#include "platform/env.h"
#include "platform/privileged_command.h"
#include "runtime/task.h"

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
  // The commit's renames; tests end the process at one of them.
  EntryMoves moves = EntryMoves::of_system();
  // What the person running the installation should hear of besides the log: a silent run writes
  // it to standard error. Any thread.
  std::function<void(const std::string& warning)> tell_user = {};
};

}  // namespace tessel::install
