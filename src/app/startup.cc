#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/build_info.h"
#include "app/command_table.h"
#include "app/commands.h"
#include "app/options.h"
#include "install/run_install.h"
#include "log/log.h"
#include "net/client_factory.h"
#include "platform/launcher.h"
#include "platform/log_path.h"
#include "platform/privileged_command.h"
#include "shell/gtk/glib_log.h"
#include "shell/gtk/gtk_shell.h"

namespace tessel::app {
namespace {

[[noreturn]] void end_process(int status) {
  log::flush();
  std::fflush(stdout);
  std::_Exit(status);
}

int fatal(const std::string& message) {
  log::error(log::kMain, "{}", message);
  log::flush();
  std::fprintf(stderr, "fatal: %s\n", message.c_str());
  return 1;
}

Result<void> start_log(const platform::Env& env, bool debug) {
  auto file = platform::log_file_path(env, build::kAppId, build::kDisplayName);
  if (!file) return file.error();
  return log::start({.file = *file, .min_level = debug ? log::Level::debug : log::Level::info});
}

// The process's feed cache: every installation of this run reads and fills it.
parser::FeedCache CONFIG_MAP;  // NOLINT: process-wide by design; only start-up names it

// The installation the page's `install` runs.
InstallRunner pipeline(const platform::Env& env, const net::ClientFactory& make_client,
                       platform::ChildProcesses& children) {
  install::InstallContext install{.env = env,
                                  .make_client = make_client,
                                  .config_host = std::string(build::kConfigHost),
                                  .seven_zip = install::shipped_seven_zip(children),
                                  .children = children,
                                  .privileged = platform::system_privileged_programs(),
                                  .cache = CONFIG_MAP};
  return [install](const AppInfo& info, const install::SendState& send_state) {
    return install::run_install(info, send_state, install);
  };
}

}  // namespace

int run_installer(int argc, char** argv, InstallerParts parts) {
  std::vector<std::string> args(argv, argv + argc);
  auto env = platform::Env::from_process();
  if (auto started = start_log(env, debug_switch(args)); !started) {
    std::fprintf(stderr, "fatal: cannot start the log file: %s\n", started.message().c_str());
    return 1;
  }

  shell::route_glib_messages_to_log();
  log::debug(log::kMain, "installer {} starting", build::kInstallerVersion);

  shell::ShellConfig config{.title = std::string(build::kProductTitle), .assets = parts.assets};
  auto shell = shell::GtkShell::create(std::move(config));
  if (!shell) return fatal("error while running window shell: " + shell.message());

  runtime::TaskRuntime tasks;
  platform::ChildProcesses children;
  if (!parts.make_client) parts.make_client = net::env_client_factory(env);
  if (parts.report_host.empty()) parts.report_host = build::kReportHost;
  if (!parts.run_install) parts.run_install = pipeline(env, parts.make_client, children);
  AppContext context{.shell = **shell,
                     .tasks = tasks,
                     .children = children,
                     .env = env,
                     .args = args,
                     .run_install = std::move(parts.run_install),
                     .report = {.report_host = parts.report_host,
                                .email = std::string(build::kReportEmail),
                                .env = env,
                                .make_client = parts.make_client},
                     .open_app =
                         [&children](const std::filesystem::path& app) {
                           platform::open_application(app, children);
                         },
                     .exit_process = end_process};
  CommandTable commands(make_commands(context), tasks);
  (*shell)->set_command_handler([&commands](std::string_view name, const nlohmann::json& call_args,
                                            std::unique_ptr<shell::CommandReply> reply) {
    commands.dispatch(name, call_args, std::move(reply));
  });

  if (auto ran = (*shell)->run(); !ran) {
    return fatal("error while running window shell: " + ran.message());
  }
  // The main window was closed without the page holding it open.
  log::info(log::kMain, "main window closed");
  children.terminate_all();
  if (tasks.unfinished() > 0) end_process(0);
  return 0;
}

}  // namespace tessel::app
