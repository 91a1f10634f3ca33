// The feed tool's command line: reads the options, builds the feed and writes it in one step.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tessel::feedtool {

// `args` holds the program path first. Reports on `out` and `err`; gives the exit status: 0 when
// the feed was written, 1 when it was refused, 2 for a command-line error.
int run_feed_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string feed_tool_help(const std::string& program);

}  // namespace tessel::feedtool
