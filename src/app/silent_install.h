// A silent installation: the page's `install` without a window or a page, its values taken from
// the product document built into the installer, its progress and outcome written as lines.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_context.h"

namespace tessel::app {

// The `install` arguments the page sends, as the build read them from the product document;
// fails, as the page does, when a value it needs is missing.
Result<AppInfo> product_app_info();

struct SilentParts {
  runtime::TaskRuntime& tasks;
  platform::ChildProcesses& children;
  platform::Env env;
  std::vector<std::string> args;  // the command line, for --feed-url
  InstallRunner run_install;
  report::ReportSettings report;
  // Opens the installed application; when empty it is not opened.
  std::function<void(const std::filesystem::path& app)> open_app;
};

// Runs one installation as the `install` command does, its failure report included, and writes
// its progress and outcome to `out`. Gives the exit status: 0 installed, 1 failed.
int run_silent_install(SilentParts parts, const Result<AppInfo>& info, std::ostream& out);

}  // namespace tessel::app
