#include "app/startup.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/build_info.h"
#include "app/command_table.h"
#include "app/commands.h"
#include "app/options.h"
#include "app/silent_install.h"
#include "install/run_install.h"
#include "log/log.h"
#include "net/client_factory.h"
#include "parser/feed_url.h"
#include "platform/folders.h"
#include "platform/held_signals.h"
#include "platform/launcher.h"
#include "platform/log_path.h"
#include "platform/privileged_command.h"
#include "platform/stop_signals.h"
#include "platform/system_proxy.h"
#include "runtime/stop.h"
#include "shell/window_shell.h"
#include "util/control_escape.h"
#include "util/quoted.h"

namespace tessel::app {
namespace {

int fatal(const std::string& message) {
  log::error(log::kMain, "{}", message);
  log::flush();
  std::fprintf(stderr, "fatal: %s\n", message.c_str());
  return 1;
}

// A silent installation keeps standard output for its result line alone.
Result<void> start_log(const platform::Env& env, const CommandLine& line) {
  auto file = platform::log_file_path(env, build::kAppId, build::kDisplayName);
  if (!file) return file.error();
  return log::start({.file = *file,
                     .min_level = line.debug ? log::Level::debug : log::Level::info,
                     .to_stdout = !line.silent,
                     .first_write_failure_only = line.quiet});
}

// --no-report, or the environment saying the same for every run on a managed machine.
bool reports_off(const CommandLine& line, const platform::Env& env) {
  auto value = env.get(std::string(kNoReportVariable));
  return line.no_report || (value && !value->empty() && *value != "0");
}

// The tracking view's own cookies and storage, beside the installer's other per-user files.
std::filesystem::path tracker_data_dir(const platform::Env& env) {
  auto base = platform::app_data_dir(env);
  if (!base) return {};
  return *base / build::kBundleId / "tracking";
}

// The process's feed cache: every installation of this run reads and fills it.
parser::FeedCache CONFIG_MAP;  // NOLINT: process-wide by design; only start-up names it

// The installation the page's `install` runs, ended when the installer quits, and the same
// begun early.
InstallRunner pipeline(const install::InstallContext& install, const runtime::StopToken& quitting) {
  return [install, quitting](const AppInfo& info, const install::SendState& send_state) {
    return install::run_install(info, send_state, install, quitting);
  };
}
EarlyRunner early_pipeline(const install::InstallContext& install) {
  return
      [install](const AppInfo& info, const install::SendState& send_state, install::RunGate& gate) {
        return install::run_install(info, send_state, install, gate);
      };
}

install::InstallContext install_context(const platform::Env& env,
                                        const net::ClientFactory& make_client,
                                        const std::string& privileged_prompt,
                                        platform::ChildProcesses& children,
                                        std::function<void(const std::string&)> tell_user) {
  auto privileged = platform::system_privileged_programs();
  if (!privileged_prompt.empty()) privileged.prompt = privileged_prompt;
  return {.env = env,
          .make_client = make_client,
          .config_host = std::string(build::kConfigHost),
          .seven_zip = install::shipped_seven_zip(children),
          .children = children,
          .privileged = privileged,
          .cache = CONFIG_MAP,
          .tell_user = std::move(tell_user)};
}

// The help text's places, as this environment makes them.
HelpPlaces help_places(const platform::Env& env) {
  auto text = [](const Result<std::filesystem::path>& path) {
    return path ? path->string() : "(unknown: " + path.message() + ")";
  };
  auto data = platform::app_data_dir(env);
  return {.log_file = text(platform::log_file_path(env, build::kAppId, build::kDisplayName)),
          .application = text(install::installed_app_path(env, build::kDisplayName)),
          .data_folder =
              text(data ? Result<std::filesystem::path>(*data / build::kDisplayName) : data)};
}

// What a test host leaves empty, the installer builds once: clients from the environment (the
// report's at their defaults), the report host, the real pipeline.
void fill_in_defaults(InstallerParts& parts, const platform::Env& env,
                      platform::ChildProcesses& children, const runtime::StopToken& quitting,
                      std::function<void(const std::string&)> tell_user = {}) {
  if (!parts.make_client) {
    parts.make_client = net::env_client_factory(env, platform::system_proxy_settings);
  }
  if (!parts.make_report_client) parts.make_report_client = net::default_client_factory(env);
  if (parts.report_host.empty()) parts.report_host = build::kReportHost;
  if (!parts.run_install) {
    auto install = install_context(env, parts.make_client, parts.privileged_prompt, children,
                                   std::move(tell_user));
    parts.run_install = pipeline(install, quitting);
    parts.start_early = early_pipeline(install);
  }
}

// Where and how a failed installation is reported.
report::ReportSettings report_settings(const InstallerParts& parts, const platform::Env& env,
                                       const runtime::StopToken& quitting) {
  return {.report_host = parts.report_host,
          .email = std::string(build::kReportEmail),
          .env = env,
          .make_client = parts.make_report_client,
          .stop = quitting};
}

// Launches the installed application; the launcher outlives the installer.
std::function<void(const std::filesystem::path&)> app_opener() {
  return [](const std::filesystem::path& app) { platform::open_application(app); };
}

// An installation with no window: nothing of GTK or WebKit is started.
int run_silent(const platform::Env& env, const std::vector<std::string>& args, InstallerParts parts,
               const CommandLine& line) {
  // Ends what is still waiting (the report configuration's request) before the tasks are joined,
  // and the installation itself when the process is asked to stop.
  runtime::StopSource quitting;
  // A stop signal ends the installation in order, as a closed window does.
  platform::StopSignals signals([&quitting](int signal) {
    log::warn(log::kMain, "stopped by {}", platform::signal_name(signal));
    quitting.request_stop();
  });
  runtime::TaskRuntime tasks;
  platform::ChildProcesses children;
  auto progress = line.quiet                ? ProgressStyle::none
                  : ::isatty(STDERR_FILENO) ? ProgressStyle::terminal
                                            : ProgressStyle::lines;
  SilentShell shell(std::cerr, progress);
  fill_in_defaults(parts, env, children, quitting.token(),
                   [&shell](const std::string& warning) { shell.warn(warning); });
  AppContext context{.shell = shell,
                     .tasks = tasks,
                     .children = children,
                     .env = env,
                     .args = args,
                     .run_install = std::move(parts.run_install),
                     .report = report_settings(parts, env, quitting.token()),
                     .open_app = line.launch ? app_opener() : nullptr,
                     .exit_process = [](int) {},
                     .send_reports = !reports_off(line, env)};
  const SilentRun run{.wait = std::chrono::seconds(line.wait_seconds.value_or(0)),
                      .stop = quitting.token(),
                      .caught_signal = [&signals] { return signals.caught(); }};
  int status = run_silent_install(context, run, product_app_info(),
                                  {.result = std::cout, .messages = std::cerr});
  quitting.request_stop();
  children.terminate_all();
  tasks.join_all();
  return status;
}

}  // namespace

int run_installer(int argc, char** argv, InstallerParts parts) {
  // A reader that went away makes a write fail, not the process end (between two swaps, say).
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  auto env = platform::Env::from_process();
  auto program = program_name(args);
  auto command_line = parse_command_line(args);
  if (!command_line) {
    std::fprintf(stderr, "%s: %s\n%s\n", program.c_str(),
                 util::terminal_safe(command_line.message()).c_str(), help_hint(program).c_str());
    return kExitUsage;
  }
  if (command_line->help) {
    std::fputs(help_text(program, help_places(env)).c_str(), stdout);
    return 0;
  }
  if (command_line->version) {
    std::fputs(version_text(program).c_str(), stdout);
    return 0;
  }
  if (auto started = start_log(env, *command_line); !started) {
    std::fprintf(stderr, "fatal: cannot start the log file: %s\n", started.message().c_str());
    return 1;
  }

  log::debug(log::kMain, "installer {} starting", build::kInstallerVersion);
  if (!command_line->ignored.empty()) {
    log::info(log::kMain, "ignoring arguments {}", util::quoted_list(command_line->ignored));
  }
  if (command_line->silent) return run_silent(env, args, std::move(parts), *command_line);

  platform::ChildProcesses children;
  // Stops every request, wait and 7-Zip run of the installer's threads once the window is gone,
  // so that they can be joined before the process ends.
  runtime::StopSource quitting;
  fill_in_defaults(parts, env, children, quitting.token());
  // The network need not wait for the window and the page: the product's installation begins
  // now and waits for the page's `install` before it changes anything but its download cache.
  std::optional<HeadStart> head_start;
  if (auto info = product_app_info(); info && parts.start_early) {
    if (auto url = parser::get_feed_url_from_env(args, env)) info->feed_url = *url;
    head_start.emplace(*info, parts.start_early);
  }
  // Nothing needs the early run any more: it is stopped at once and joined as it goes.
  auto end_early_run = [&head_start, &children, &quitting] {
    quitting.request_stop();
    if (head_start) head_start->cancel();
    children.terminate_all();
  };

  shell::ShellConfig config{.title = std::string(build::kProductTitle),
                            .assets = parts.assets,
                            .tracker_data_dir = tracker_data_dir(env),
                            .extra_navigable_origins = parts.extra_navigable_origins};
  auto shell = shell::create_window_shell(std::move(config));
  if (!shell) {
    int status = fatal("error while running window shell: " + shell.message());
    end_early_run();
    return status;
  }

  // Declared after the shell: the commands' tasks use it, so they go first.
  runtime::TaskRuntime tasks;
  AppContext context{.shell = **shell,
                     .tasks = tasks,
                     .children = children,
                     .env = env,
                     .args = args,
                     .run_install = std::move(parts.run_install),
                     .report = report_settings(parts, env, quitting.token()),
                     .open_app = app_opener(),
                     .exit_process = [&shell](int status) { (*shell)->end_process(status); },
                     .send_reports = !reports_off(*command_line, env)};
  if (head_start) context.head_start = &*head_start;
  CommandTable commands(make_commands(context), tasks);
  (*shell)->set_command_handler([&commands](std::string_view name, const nlohmann::json& call_args,
                                            std::unique_ptr<shell::CommandReply> reply) {
    commands.dispatch(name, call_args, std::move(reply));
  });

  if (auto ran = (*shell)->run(); !ran) {
    int status = fatal("error while running window shell: " + ran.message());
    end_early_run();
    return status;
  }
  // The main window was closed without the page holding it open. The commands' tasks and the
  // early run end at once and are joined as they go.
  log::info(log::kMain, "main window closed");
  end_early_run();
  // A commit in progress is never cut in two: it ends, or is undone, first.
  platform::wait_for_held_signals();
  tasks.join_all();
  return 0;
}

}  // namespace tessel::app
