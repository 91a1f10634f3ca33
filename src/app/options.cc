#include "app/options.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/build_info.h"
#include "log/log.h"

namespace tessel::app {

bool debug_switch(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--debug"; });
}

Result<CommandLine> parse_command_line(const std::vector<std::string>& args) {
  CommandLine line{.debug = debug_switch(args)};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto& arg = args[i];
    if (arg == "--debug") continue;
    if (arg == "--feed-url") {
      // As the last argument it sets nothing and FEED_URL stays in force.
      ++i;
    } else if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--silent") {
      line.silent = true;
    } else if (arg == "--launch") {
      line.launch = true;
    } else if (arg.starts_with("-psn_")) {
      // Older macOS hands applications opened from the Finder a process serial number.
    } else if (arg.starts_with("-")) {
      return make_error(fmt::format("unknown option '{}'", arg));
    } else {
      return make_error(fmt::format("unexpected argument '{}'", arg));
    }
  }
  // The window always opens the application; only a silent installation may leave it closed.
  if (line.launch && !line.silent) return make_error("--launch applies only with --silent");
  return line;
}

std::string program_name(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty()) return "tessel-installer";
  auto slash = args[0].rfind('/');
  return slash == std::string::npos ? args[0] : args[0].substr(slash + 1);
}

std::string help_hint(std::string_view program) {
  return fmt::format("Try '{} --help' for more information.", program);
}

std::string help_text(std::string_view program, const HelpPlaces& places) {
  return fmt::format(
      R"(Usage: {0} [--feed-url <url>] [--debug]
       {0} --silent [--launch] [--feed-url <url>] [--debug]

Installs {1}.
It opens a window on the installer's page, reads the product's feed, downloads every
archive it lists, checks their digests, unpacks the components, puts the application in
place, then opens it and quits. With --silent it does the same with no window and no
page (so no tracking pages are loaded), and needs no display.

Options:
  --feed-url <url>   read the feed from <url> instead of the product's own address; a value
                     ending in "/" gets "latest-mac.yml" appended
  --silent           install with no window: one progress line per phase and per whole
                     percent on standard error, then "installed <application>", or
                     "error: <message>" after the error report has been sent
  --launch           with --silent: open the application once it is installed
  --debug            log at DEBUG level instead of INFO
  -h, --help         print this help and exit
  --version          print the installer's version and exit

Environment:
  FEED_URL           feed address when --feed-url is not given
  TRACE_URL          tracking address the page reports every phase to (not with --silent)
  HTTP_PROXY, http_proxy
                     proxy for http:// addresses
  HTTPS_PROXY, https_proxy
                     proxy for https:// addresses
  NO_PROXY, no_proxy hosts that go direct although a proxy is set (as curl reads it)
  HOME, XDG_DATA_HOME, XDG_STATE_HOME
                     the folders below (the XDG variables on Linux only)
  DISPLAY, WAYLAND_DISPLAY
                     the display the window opens on (not needed with --silent)

Files:
  {2}
                     the log file, started afresh once it has grown past {5} bytes
  {3}
                     the installed application
  {4}
                     the product's components, records and download cache

Log lines go to standard output as well as to the log file.

Exit status: 0 when the installer quits after an installation, 1 when it cannot start;
with --silent 0 when the application is installed, 1 when the installation failed;
2 for a command-line error.
)",
      program, build::kDisplayName, places.log_file, places.application, places.data_folder,
      log::kMaxFileBytes);
}

std::string version_text(std::string_view program) {
  return fmt::format("{} {} ({})\n", program, build::kInstallerVersion, build::kProductTitle);
}

}  // namespace tessel::app
