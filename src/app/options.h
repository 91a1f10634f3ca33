// The installer's command line: its switches, the help and version texts. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tessel::app {

// On when any argument, the program path included, is exactly "--debug".
bool debug_switch(const std::vector<std::string>& args);

struct CommandLine {
  bool debug = false;
  bool help = false;
  bool version = false;
  bool silent = false;     // install without a window
  bool launch = false;     // with `silent`: open the application afterwards
  bool quiet = false;      // with `silent`: no progress on standard error
  bool no_report = false;  // no error report, and no request for the report's settings
  // With `silent`: how long to wait for another installation of the product to end.
  std::optional<int> wait_seconds;
  // Arguments a window's installation does not know, ignored (the system starting an
  // application may add its own).
  std::vector<std::string> ignored;
};

// The switches among `args` (program path first). "--feed-url" takes the argument after it as
// its value, whatever it looks like (get_feed_url_from_env reads it). With "--silent" the line is
// the script's own: anything unknown, a switch without its value or a value that is not one is
// an error whose text names it. Without it, unknown arguments are collected in `ignored`.
Result<CommandLine> parse_command_line(const std::vector<std::string>& args);

// The environment variable that, set to anything but "" or "0", means --no-report.
inline constexpr std::string_view kNoReportVariable = "TESSEL_NO_REPORT";

// The program's name as the user typed it, for messages: the last segment of the path.
std::string program_name(const std::vector<std::string>& args);

// "Try '<program> --help' for more information."
std::string help_hint(std::string_view program);

// Where the installer keeps what it writes, as the help text shows it.
struct HelpPlaces {
  std::string log_file;
  std::string application;
  std::string data_folder;
};

std::string help_text(std::string_view program, const HelpPlaces& places);
std::string version_text(std::string_view program);

}  // namespace tessel::app
