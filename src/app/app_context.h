// AppContext: what the page's commands need from the process, handed in by start-up (and by
// tests, with fakes and temporary folders).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "install/app_info.h"
#include "install/progress_events.h"
#include "platform/child_processes.h"
#include "platform/env.h"
#include "report/bug_report.h"
#include "runtime/task_runtime.h"
#include "shell/shell.h"
#include "util/result.h"

namespace tessel::app {

using install::AppInfo;

// Runs one whole installation, reporting its states through `send_state`; its error text is
// what the page shows.
using InstallRunner =
    std::function<Result<void>(const AppInfo& info, const install::SendState& send_state)>;

class HeadStart;

struct AppContext {
  shell::Shell& shell;
  runtime::TaskRuntime& tasks;
  platform::ChildProcesses& children;
  platform::Env env;
  std::vector<std::string> args;  // the command line, program path first
  InstallRunner run_install;
  report::ReportSettings report;
  // Launches the installed application and waits for the launcher to end.
  std::function<void(const std::filesystem::path& app)> open_app;
  std::chrono::milliseconds quit_delay{1500};
  // Ends the process; never returns in production.
  std::function<void(int status)> exit_process;
  // The installation begun at start-up, which the page's `install` joins; none in tests.
  HeadStart* head_start = nullptr;
  // Off for managed machines: no error report, and no request for the report's settings.
  bool send_reports = true;
};

}  // namespace tessel::app
