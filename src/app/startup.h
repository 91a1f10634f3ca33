// The process entry: log facility, window shell, page commands, event loop.
#pragma once

#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/head_start.h"
#include "net/client_factory.h"
#include "shell/assets.h"

namespace tessel::app {

// What differs between the installer and a test host: the page and the installation itself.
struct InstallerParts {
  shell::AssetTable assets;
  InstallRunner run_install;  // the real pipeline when empty
  // Begun at start-up for the product's own values; the real pipeline's with it.
  EarlyRunner start_early;
  net::ClientFactory make_client;         // clients from the environment when empty
  net::ClientFactory make_report_client;  // clients at their defaults when empty
  std::string report_host;                // the build's when empty
  // What asks for administrator rights; the system's when empty. Test hosts hand in stand-ins.
  std::string privileged_prompt;
  // Test hosts only: origins the main view may show besides the page's (never with the bridge).
  std::vector<std::string> extra_navigable_origins = {};
};

int run_installer(int argc, char** argv, InstallerParts parts);

}  // namespace tessel::app
