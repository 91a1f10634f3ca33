// A silent installation: the page's `install` without a window or a page, its values taken from
// the product document built into the installer, its progress and outcome written for a script.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/silent_shell.h"

namespace tessel::app {

// The exit statuses of a silent installation, what a script can do about each in its name.
inline constexpr int kExitInstalled = 0;
inline constexpr int kExitFailed = 1;  // the release is wrong: a 404, a digest, an archive, a feed
inline constexpr int kExitUsage = 2;
inline constexpr int kExitBusy = 3;       // another installation of the product is running
inline constexpr int kExitTemporary = 4;  // worth trying again later: the network, a busy server
inline constexpr int kExitMachine = 5;    // this machine: space, rights, its settings

// The exit status for a failure of `kind`.
int exit_status_for(ErrorKind kind);

// The `install` arguments the page sends, as the build read them from the product document;
// fails, as the page does, when a value it needs is missing.
Result<AppInfo> product_app_info();

// What a silent run adds to the installation's context.
struct SilentRun {
  // How long to wait for another installation of the product to end before giving up.
  std::chrono::milliseconds wait{0};
  // Ends the wait and the installation: the process was asked to stop.
  runtime::StopToken stop = {};
  // The signal that asked the process to stop, 0 while none has.
  std::function<int()> caught_signal = [] { return 0; };
};

// Where a silent installation writes: the result line alone on `result` (standard output), the
// error line on `messages` (standard error, where the context's SilentShell writes the progress).
struct SilentOutputs {
  std::ostream& result;
  std::ostream& messages;
};

// Runs one installation in `context`, whose shell is a SilentShell, as the `install` command
// does, its failure report included. Gives the exit status: kExitInstalled, one of a failure's
// kind (kExitBusy also when another installation of the product held on past `run.wait`), or
// 128 + the signal that stopped it.
int run_silent_install(AppContext& context, const SilentRun& run, const Result<AppInfo>& info,
                       const SilentOutputs& out);

}  // namespace tessel::app
