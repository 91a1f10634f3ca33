/*
 * Opens any missing standard streams before anything prints, then exits with the status
 * run_feed_tool gives.
 */
#include <iostream>

#include "feedtool/feed_command.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  tessel::platform::open_missing_standard_streams();
  return tessel::feedtool::run_feed_tool(std::vector<std::string>(argv, argv + argc), std::cout,
                                         std::cerr);
}
