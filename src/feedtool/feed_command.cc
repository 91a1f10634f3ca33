/*
 * The command line of the feed tool: it reads the arguments, then either writes a feed or, for
 * "check", examines a published one. For writing, parse fills a FeedInput, make_feed_text builds
 * and verifies the text, inspect_archives opens the archives, and the output file is replaced
 * last, so a refusal leaves an earlier feed untouched. For checking, parse_check fills a request
 * and check_release does the work. Problems come back as Result values and are turned into
 * messages and exit statuses in the run functions.
 */
#include "feedtool/feed_command.h"

#include <fmt/format.h>

#include <csignal>

#include "feedtool/archive_contents.h"
#include "feedtool/feed_builder.h"
#include "feedtool/product_name.h"
#include "feedtool/release_check.h"
#include "install/release_version.h"
#include "parser/feed.h"
#include "parser/feed_url.h"
#include "platform/env.h"
#include "platform/system_proxy.h"
#include "util/atomic_file.h"
#include "util/quoted.h"

namespace tessel::feedtool {
namespace {

namespace fs = std::filesystem;

// What parse gathers. It leaves input.feed_folder unset: run_feed_tool derives that from output
// before the feed is built.
struct Options {
  FeedInput input;
  fs::path output = std::string(parser::kFeedFileName);
  // Unset means that the product name from the tools is used.
  std::optional<std::string> name;  // the application's name, without ".app"
  // Kept apart from the path, so that a missing switch is told from an empty value.
  bool has_installer = false;
  bool help = false;
  bool version = false;
};

Result<Options> parse(const std::vector<std::string>& args) {
  Options options;
  // Which archive a --url belongs to: the one named just before it.
  enum class Last { none, installer, component } last = Last::none;
  // An empty --release value still sets this; build_feed is then what refuses the empty version.
  bool has_release = false;
  // Index 0 is the program's own name. The switches may come in any order except --url, so what is
  // missing is judged after the loop.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto& arg = args[i];
    // The values the switch takes, all present.
    auto values = [&](std::size_t count) -> Result<std::vector<std::string>> {
      // With "tool --component engine 2.1.0", i is 1 and count 3: 1 + 3 reaches the size 4, so it
      // is refused. With the archive added the size is 5, indexes 2 to 4 are taken, and i ends at
      // 4 for the loop to step past.
      if (i + count >= args.size()) {
        return make_error(fmt::format("{} needs {} value{}", arg, count, count == 1 ? "" : "s"));
      }
      std::vector<std::string> taken(args.begin() + static_cast<long>(i) + 1,
                                     args.begin() + static_cast<long>(i + count) + 1);
      // arg was bound to its element before this, so it still names the switch after i has moved.
      // The values are taken as they stand, even when they begin with a dash.
      i += count;
      return taken;
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--release" || arg == "--base-url" || arg == "--output" ||
               arg == "--installer" || arg == "--url" || arg == "--name") {
      auto value = values(1);
      if (!value) return value.error();
      auto& text = value->front();
      if (arg == "--release") {
        options.input.version = text;
        has_release = true;
      } else if (arg == "--base-url") {
        options.input.base_url = text;
      } else if (arg == "--output") {
        options.output = text;
      } else if (arg == "--name") {
        // The archive checks add ".app" themselves, so "Demo.app" would have them look for
        // "Demo.app.app".
        if (text.empty() || text.ends_with(".app")) {
          return make_error("--name takes the application's name without \".app\"");
        }
        options.name = text;
      } else if (arg == "--installer") {
        // A second installer would silently drop the first along with its --url, so it is refused;
        // --release, --base-url, --output and --name just take the last value given.
        if (options.has_installer) return make_error("--installer is given twice");
        options.input.installer.file = text;
        options.has_installer = true;
        last = Last::installer;
      } else {
        if (last == Last::none) return make_error("--url must follow --installer or --component");
        // back() is valid here: last becomes component just after one was pushed, and nothing is
        // removed from the list.
        auto& archive = last == Last::installer ? options.input.installer
                                                : options.input.components.back().archive;
        if (archive.url) return make_error("--url is given twice for one archive");
        archive.url = text;
      }
    } else if (arg == "--component") {
      auto value = values(3);
      if (!value) return value.error();
      options.input.components.push_back(
          {.role = (*value)[0], .version = (*value)[1], .archive = {.file = (*value)[2]}});
      // A later --url now goes to this component, even when --installer came earlier.
      last = Last::component;
    } else if (arg.starts_with("-")) {
      return make_error(fmt::format("unknown option '{}'", arg));
    } else {
      return make_error(fmt::format("unexpected argument '{}'", arg));
    }
  }
  // Help and version need no other switch, so they come before the tests for missing ones. A
  // malformed argument anywhere on the line has already been refused by then.
  if (options.help || options.version) return options;
  if (!has_release) return make_error("--release is missing");
  if (!options.has_installer) return make_error("--installer is missing");
  return options;
}

// help stands beside the request because it lifts the need for a feed address.
struct CheckOptions {
  CheckRequest request;
  bool help = false;
};

// `check <feed-address> [--previous <feed-address-or-file>] [--name <name>]`, after "check".
Result<CheckOptions> parse_check(const std::vector<std::string>& args, const FeedToolTools& tools) {
  CheckOptions options;
  // The default, which --name replaces below.
  options.request.name = tools.product_name;
  bool has_feed = false;
  // Indexes 0 and 1 are the program and the word "check".
  for (std::size_t i = 2; i < args.size(); ++i) {
    const auto& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--previous" || arg == "--name" || arg == "--allow-removed") {
      // An empty value is refused here for all three switches, whereas parse leaves most empty
      // values to later steps.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        return make_error(fmt::format("{} needs a value", arg));
      }
      if (arg == "--previous") {
        options.request.previous = args[++i];
      } else if (arg == "--allow-removed") {
        // Each use adds one role, so the switch can be repeated; --previous and --name keep the
        // last value.
        options.request.allowed_removals.push_back(args[++i]);
      } else {
        options.request.name = args[++i];
      }
    } else if (arg.starts_with("-")) {
      return make_error(fmt::format("unknown option '{}'", arg));
    } else if (has_feed) {
      return make_error(fmt::format("unexpected argument '{}'", arg));
    } else if (parser::feed_address(arg).empty()) {
      // The emptiness test is made on what feed_address returns, but the request keeps the
      // argument as typed.
      return make_error("check needs the feed's address, not an empty one");
    } else {
      options.request.feed_url = arg;
      has_feed = true;
    }
  }
  if (!options.help && !has_feed) return make_error("check needs the feed's address");
  return options;
}

// Opens every archive of the feed with 7-Zip before anyone is told to download it.
Result<std::vector<std::string>> inspect_archives(const FeedInput& input, std::string_view name,
                                                  const FeedToolTools& tools) {
  // Tested before 7-Zip starts, so a wrong version costs no unpacking. build_feed refuses just an
  // empty one.
  if (!install::is_release_version(input.version)) {
    return make_error(
        fmt::format("the release {} is not a version (digits and dots, then "
                    "perhaps a pre-release suffix such as -beta.1)",
                    util::quoted(input.version)));
  }
  platform::ChildProcesses children;
  SevenZip seven_zip{.program = tools.seven_zip, .children = children};
  // An installer failure is passed on as it is, while a component's gets its role in front, so
  // that the message tells which one failed. The first failure ends the inspection.
  auto app = inspect_archive(seven_zip, input.installer.file, parser::kInstallerRole, name);
  if (!app) return app.error();
  std::vector<std::string> warnings = std::move(*app);
  for (const auto& component : input.components) {
    auto found = inspect_archive(seven_zip, component.archive.file, component.role, name);
    if (!found) return make_error(component.role + ": " + found.message());
    // Warnings gather in the order of the archives, the installer's first.
    warnings.insert(warnings.end(), found->begin(), found->end());
  }
  return warnings;
}

// A command line the tool cannot read: what is wrong and where help is, exit status 2.
int usage_error(std::ostream& err, const std::string& who, const std::string& program,
                const std::string& message) {
  // who and program differ for the subcommand: the line begins "tessel-feed check:" but the hint
  // says 'tessel-feed --help', as there is one help text for both.
  err << who << ": " << message << "\nTry '" << program << " --help' for more information.\n";
  return 2;
}

// Gives 2 for a bad command line and 0 for help; otherwise the exit status is whatever
// check_release returns.
int run_check(const std::vector<std::string>& args, const std::string& program, std::ostream& out,
              std::ostream& err, const FeedToolTools& tools) {
  auto options = parse_check(args, tools);
  if (!options) return usage_error(err, program + " check", program, options.message());
  if (options->help) {
    out << feed_tool_help(program);
    return 0;
  }
  // A local that lasts until check_release has returned, so the 7-Zip runs it starts can use it
  // throughout.
  platform::ChildProcesses children;
  return check_release(options->request,
                       {.make_client = tools.make_client,
                        .seven_zip = {.program = tools.seven_zip, .children = children}},
                       out);
}

// The name used in messages and help: "/usr/bin/tessel-feed" gives "tessel-feed", and a name
// without a slash is taken whole. The fixed name covers an empty argument list or an empty first
// argument.
std::string program_name(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty()) return "tessel-feed";
  auto slash = args[0].rfind('/');
  return slash == std::string::npos ? args[0] : args[0].substr(slash + 1);
}

}  // namespace

// The text is a format string: {0} is the program, {1} the feed's file name and {2} the built-in
// product name. A literal brace added to it must be doubled, or formatting breaks.
std::string feed_tool_help(const std::string& program) {
  return fmt::format(
      R"(Usage: {0} --release <version> --installer <archive> [--url <url>]
         [--component <role> <version> <archive> [--url <url>]]...
         [--base-url <url>] [--output <file>] [--name <name>]
       {0} check <feed-address> [--previous <feed-address-or-file>]
         [--allow-removed <role>]... [--name <name>]

Writes the feed the installer reads ({1}): the release version, the application's
archive with its size and SHA-512 digest (Base64), and every component archive with its
role, version, size and MD5 digest (hexadecimal). Before it writes, it reads the feed back
with the installer's own reader and checks its addresses with the installer's rules; it
refuses a missing archive, a role that cannot name a folder or is given twice (in any
case or Unicode form: macOS takes "Engine" and "engine" for one folder), the role
"installer" (the installer gives it to the application's archive), and two archives that
would download to the same file name. It unpacks every archive with 7-Zip as the
installer does and refuses a file that is not a 7z or zip archive, one whose entries
would leave its folder or be written through one of its links, an installer archive
that holds no ".app", more than one, one not named "<name>.app" or one whose executable
cannot run, a component's archive without a top-level entry named after its role, and a
release that is not a version (digits and dots, then perhaps a pre-release suffix such as
-beta.1); it warns about names one on a case-insensitive file system. The file is
replaced in one step, never half-written.

"check" reads a published feed as the installer does (same client, proxy variables and
address rules), downloads every archive it names and checks its HTTP status, its length
against the feed's size, its digest and its contents as above; with --previous it also
reports components that disappeared (unless named by --allow-removed) and versions that
went down. One line per archive, then a summary. Run it after uploading a release.

Options:
  --release <version>     the release version
  --installer <archive>   the application's archive: a zip holding "<name>.app"
  --component <role> <version> <archive>
                          a component: its archive holds one entry named after the role
  --url <url>             the address written for the archive named just before, as it
                          stands: absolute, or relative to the feed's own address
  --base-url <url>        the http(s) folder the feed's folder is published at: archives
                          get absolute addresses under it. Without it they get addresses
                          relative to the feed (their paths from the feed's folder)
  --output <file>         the feed to write, by default {1} here; archives
                          without --url must lie in its folder or below
  --name <name>           the application the installer archive holds, without ".app";
                          by default {2}
  --previous <feed>       with check: the release before, a feed address or file
  --allow-removed <role>  with check and --previous: the release drops this component on
                          purpose (repeatable)
  -h, --help              print this help and exit
  --version               print the version and exit

Example: a release published at https://updates.example.com/demo/

  {0} --release 2.1.0 --output site/{1} \
      --installer site/Demo-2.1.0-mac.zip \
      --component engine 2.1.0 site/components/engine-2.1.0.7z \
      --component media 1.4.0 site/components/media-1.4.0.zip

writes the feed with the addresses Demo-2.1.0-mac.zip, components/engine-2.1.0.7z and
components/media-1.4.0.zip, which the installer resolves against the feed's own address;
with --base-url https://updates.example.com/demo/ they are written absolute instead:
https://updates.example.com/demo/Demo-2.1.0-mac.zip and so on.

  {0} check https://updates.example.com/demo/ --previous old/{1}

then checks the published release against the one before.

Exit status: 0 when the feed was written (or, for check, everything holds), 1 when it
was refused (or a check failed), 2 for a command-line error.
)",
      program, parser::kFeedFileName, kBuiltProductName);
}

// A 7z lying beside the executable wins over the built-in path, so a copied tool folder can bring
// its own. The client factory takes its settings from the process environment and the system
// proxy.
FeedToolTools default_feed_tool_tools() {
  return {.seven_zip = seven_zip_beside_executable(std::string(kBuiltSevenZip)),
          .make_client = net::env_client_factory(platform::Env::from_process(),
                                                 platform::system_proxy_settings),
          .product_name = std::string(kBuiltProductName)};
}

// Supplies the default tools; the overload below does the work and lets a caller pass others.
int run_feed_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return run_feed_tool(args, out, err, default_feed_tool_tools());
}

int run_feed_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const FeedToolTools& tools) {
  // A reader that went away makes a write fail, not the tool end mid-way.
  std::signal(SIGPIPE, SIG_IGN);
  auto program = program_name(args);
  // The word counts just as the first argument. After another switch, as in "--version check",
  // parse refuses it as an unexpected argument.
  if (args.size() > 1 && args[1] == "check") return run_check(args, program, out, err, tools);
  auto options = parse(args);
  if (!options) return usage_error(err, program, program, options.message());
  // Tested before version, so help wins when both are given.
  if (options->help) {
    out << feed_tool_help(program);
    return 0;
  }
  if (options->version) {
    out << program << " " << TESSEL_FEED_TOOL_VERSION << "\n";
    return 0;
  }
  // The output "site/feed" gives the folder "site", while a bare file name has an empty parent and
  // means the current folder. It must be set before make_feed_text, which writes archive addresses
  // relative to it.
  options->input.feed_folder =
      options->output.parent_path().empty() ? fs::path(".") : options->output.parent_path();
  // Bad roles, addresses and unreadable files are found here, before the slower unpacking of the
  // archives. The text is held in memory until both steps have passed.
  auto text = make_feed_text(options->input);
  if (!text) {
    err << program << ": " << text.message() << "\n";
    return 1;
  }
  auto warnings =
      inspect_archives(options->input, options->name.value_or(tools.product_name), tools);
  if (!warnings) {
    err << program << ": " << warnings.message() << "\n";
    return 1;
  }
  // Warnings go to the error stream and do not stop the feed from being written, nor do they
  // change the exit status.
  for (const auto& warning : *warnings) err << program << ": warning: " << warning << "\n";
  // Writes the very text that was read back and checked; building it anew here would void that
  // check.
  if (auto written = util::replace_file_content(options->output, *text); !written) {
    err << program << ": cannot write " << util::quoted(options->output.string()) << ": "
        << written.message() << "\n";
    return 1;
  }
  // With one component and release 2.1.0 the line ends "(version 2.1.0, 1 component)"; zero or
  // several take the plural.
  out << fmt::format("{}: wrote {} (version {}, {} component{})\n", program,
                     options->output.string(), options->input.version,
                     options->input.components.size(),
                     options->input.components.size() == 1 ? "" : "s");
  return 0;
}

}  // namespace tessel::feedtool
