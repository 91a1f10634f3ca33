/*
 * Turns the command line into a CommandLine or an error message, and builds the help, hint and
 * version texts. parse_command_line looks for --silent first, because that switch decides whether
 * an unknown argument is an error or is merely kept in `ignored`, then walks the arguments once
 * from left to right. Nothing here prints or acts on an option; the results go back to the caller.
 */
#include "app/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "app/build_info.h"
#include "log/log.h"
#include "parser/feed_url.h"

namespace tessel::app {

// Searches the whole list without parsing it, so it gives an answer even for a line that
// parse_command_line rejects.
bool debug_switch(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--debug"; });
}

namespace {

// "--wait" takes whole seconds, 0 to a day.
Result<int> wait_value(const std::string& text) {
  constexpr int kMaxWaitSeconds = 24 * 60 * 60;
  int seconds = -1;
  // from_chars skips no spaces and accepts no plus sign, and `end` must reach the end of the text.
  // So "30" gives 30, "30s" stops at the "s" and fails, "" fails with an error code, "-5" parses
  // but is below 0, and 86401 is one past the limit. A number too large for int also comes back as
  // an error code.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size() || seconds < 0 ||
      seconds > kMaxWaitSeconds) {
    return make_error(
        fmt::format("--wait needs whole seconds (0 to {}), not '{}'", kMaxWaitSeconds, text));
  }
  return seconds;
}

}  // namespace

Result<CommandLine> parse_command_line(const std::vector<std::string>& args) {
  CommandLine line{.debug = debug_switch(args)};
  // Found before the loop so that order does not matter: "--quiet --silent" reads the same as
  // "--silent --quiet". The search starts after the program path, and std::min keeps the start in
  // range when args is empty.
  line.silent = std::find(args.begin() + std::min<std::size_t>(1, args.size()), args.end(),
                          "--silent") != args.end();
  // In a window's installation, what is not ours is ignored; a script's line must be exact.
  auto unknown = [&line](const std::string& arg) -> Result<void> {
    if (!line.silent) {
      line.ignored.push_back(arg);
      return {};
    }
    if (arg.starts_with("-")) return make_error(fmt::format("unknown option '{}'", arg));
    return make_error(fmt::format("unexpected argument '{}'", arg));
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto& arg = args[i];
    // Tells only that another argument follows, not that it looks like a value: in "--silent
    // --wait --quiet", "--quiet" is taken as the number and wait_value refuses it.
    bool has_value = i + 1 < args.size();
    if (arg == "--debug" || arg == "--silent") continue;
    if (arg == "--feed-url" || arg.starts_with("--feed-url=")) {
      // A script that names a feed must get that feed, not the product's own.
      bool joined = arg != "--feed-url";
      const std::string value = joined ? arg.substr(11) : (has_value ? args[i + 1] : "");
      if (line.silent && parser::feed_address(value).empty()) {
        return make_error("--feed-url needs an address");
      }
      // Steps over the separate value so that the loop does not read it as an argument of its own.
      // When "--feed-url" comes last, this just ends the loop.
      if (!joined) ++i;
    } else if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this, so a bad argument later in a silent line still returns an
      // error instead of a line with `help` set.
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--launch") {
      line.launch = true;
    } else if (arg == "--no-report") {
      line.no_report = true;
    } else if (line.silent && arg == "--quiet") {
      // Without --silent this branch is not taken and "--quiet" ends up in `ignored`. The same
      // goes for "--wait 30", which leaves two entries there, "--wait" and "30".
      line.quiet = true;
    } else if (line.silent && arg == "--wait") {
      if (!has_value) return make_error("--wait needs a number of seconds");
      // The increment consumes the number, and has_value, checked just above, keeps the index in
      // range.
      auto seconds = wait_value(args[++i]);
      if (!seconds) return seconds.error();
      line.wait_seconds = *seconds;
    } else if (auto taken = unknown(arg); !taken) {
      // Reached only in a silent run, since unknown() otherwise records the argument and reports
      // success.
      return taken.error();
    }
  }
  // The window always opens the application; only a silent installation may leave it closed.
  if (line.launch && !line.silent) return make_error("--launch applies only with --silent");
  return line;
}

std::string program_name(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty()) return "tessel-installer";
  // Keeps what follows the last slash: "/opt/bin/setup" gives "setup", and a name without a slash
  // is returned whole.
  auto slash = args[0].rfind('/');
  return slash == std::string::npos ? args[0] : args[0].substr(slash + 1);
}

std::string help_hint(std::string_view program) {
  return fmt::format("Try '{} --help' for more information.", program);
}

std::string help_text(std::string_view program, const HelpPlaces& places) {
  // The numbered fields follow the order of the arguments after the text: {0} is the program, {1}
  // the display name, {2} to {4} the places and {5} the log's size limit. A literal brace added to
  // this text must be doubled, or fmt reads it as a field. The options described here are handled
  // in parse_command_line, so a change to one needs the other.
  return fmt::format(
      R"(Usage: {0} [--feed-url <url>] [--debug] [--no-report]
       {0} --silent [--launch] [--quiet] [--wait <seconds>] [--no-report]
                  [--feed-url <url>] [--debug]

Installs {1}.
It opens a window on the installer's page, reads the product's feed, downloads every
archive it lists, checks their digests, unpacks the components, puts the application in
place, then opens it and quits. With --silent it does the same with no window and no
page (so no tracking pages are loaded), and needs no display.

Options:
  --feed-url <url>   read the feed from <url> instead of the product's own address (also
                     --feed-url=<url>); spaces, tabs and line breaks around it are dropped,
                     and a value ending in "/" gets "latest-mac.yml" appended
  --silent           install with no window, for scripts: standard output gets only
                     "installed <application>"; standard error gets the progress (one line
                     rewritten in place on a terminal, else a line per phase and per 10 %)
                     and, on failure, one line "error: <what failed and why>"
  --launch           with --silent: open the application once it is installed
  --quiet            with --silent: no progress on standard error
  --wait <seconds>   with --silent: when another installation of the product is running,
                     wait up to <seconds> for it to end (saying so once) instead of exiting
                     with status 3
  --no-report        send no error report and ask nothing of the report service
  --debug            log at DEBUG level instead of INFO
  -h, --help         print this help and exit
  --version          print the installer's version and exit

In a window, other arguments are ignored (and logged). With --silent, an unknown argument,
--feed-url without an address or --wait without a number is an error.

Environment:
  FEED_URL           feed address when --feed-url is not given
  TRACE_URL          tracking address the page reports every phase to (not with --silent)
  TESSEL_NO_REPORT   set to anything but "" or "0": as --no-report, for managed machines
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

Log lines go to the log file, and in a window also to standard output. A failure is one
ERROR line naming what failed (the archive's role and address) and why (the server's
status, a digest mismatch, a name that does not resolve, a refused connection or proxy, a
timeout, a full file system, 7-Zip's own error).

Exit status: in a window, 0 when the installer quits after an installation, 1 when it
cannot start. With --silent:
  0  the application is installed
  1  the release is wrong: the feed cannot be read, an archive is missing (404), its
     digest does not match, 7-Zip refuses it
  2  a command-line error
  3  another installation of the product is running
  4  a temporary fault, worth trying again later: no network, a name that does not
     resolve, a refused or reset connection, a timeout, a busy server (5xx, 429)
  5  this machine: no space left, no permission, a proxy that wants credentials, an
     interrupted installation that cannot be settled
  128 + n  stopped by signal n (SIGTERM, SIGINT, SIGHUP): one line says so, and the
     log names the signal
)",
      program, build::kDisplayName, places.log_file, places.application, places.data_folder,
      log::kMaxFileBytes);
}

std::string version_text(std::string_view program) {
  // Ends with a line break, unlike help_hint, whose caller has to add one.
  return fmt::format("{} {} ({})\n", program, build::kInstallerVersion, build::kProductTitle);
}

}  // namespace tessel::app
