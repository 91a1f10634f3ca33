// The feed tool's command line: reads the options, builds the feed and writes it in one step.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "net/client_factory.h"
#include "platform/child_processes.h"

namespace tessel::feedtool {

// What the tool works with: the 7-Zip it looks into archives with, the clients `check` reads a
// release with, and the application name it expects when no --name is given.
struct FeedToolTools {
  std::filesystem::path seven_zip;
  net::ClientFactory make_client;
  std::string product_name;
};

// The 7-Zip beside the executable (else the build's), clients from the process's environment as
// the installer makes them, and the product this build's installer installs.
FeedToolTools default_feed_tool_tools();

// `args` holds the program path first. Reports on `out` and `err`; gives the exit status: 0 when
// the feed was written (or, for `check`, the release holds), 1 when it was refused (or does not
// hold), 2 for a command-line error.
int run_feed_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const FeedToolTools& tools);
int run_feed_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string feed_tool_help(const std::string& program);

}  // namespace tessel::feedtool
