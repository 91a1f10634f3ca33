// run_install: one whole installation, from the feed to the replaced application. Blocking;
// runs on the install command's task and starts one task per component download.
#pragma once

#include <string>

#include "app/app_info.h"
#include "net/client_factory.h"
#include "parser/feed_cache.h"
#include "platform/child_processes.h"
#include "platform/env.h"
#include "shell/shell.h"
#include "util/extract.h"
#include "util/result.h"

namespace tessel::install {

// What an installation needs from the process; tests hand in temporary folders and servers.
struct InstallContext {
  platform::Env env;  // folders
  net::ClientFactory make_client = net::env_client_factory(env);
  std::string config_host;  // serves the fallback feed
  util::SevenZip seven_zip;
  parser::FeedCache* cache = &parser::CONFIG_MAP;
};

// Ends in success once the application is in the applications folder, or in the error whose text
// the page shows.
Result<void> run_install(const app::AppInfo& info, shell::Shell& shell,
                         const InstallContext& context);

// Where the installation puts the application: "<applications folder>/<name>.app".
Result<std::filesystem::path> installed_app_path(const platform::Env& env, std::string_view name);

}  // namespace tessel::install
