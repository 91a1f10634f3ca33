#include "app/silent_install.h"

#include "app/build_info.h"
#include "app/install_command.h"
#include "install/app_data.h"
#include "install/run_install.h"
#include "log/log.h"
#include "platform/file_lock.h"
#include "platform/stop_signals.h"
#include "runtime/stop_aware_lock.h"
#include "util/control_escape.h"

namespace tessel::app {
namespace {

using Clock = std::chrono::steady_clock;

std::string busy_message(const std::string& name) {
  return "another installation of " + name + " is running";
}

// Whether another installer holds the product's lock now. A folder that does not exist yet is
// nobody's; the lock is let go at once, the installation takes it for itself.
bool product_busy(const platform::Env& env, const std::string& name) {
  auto product = install::get_appdata_dir(env, name);
  if (!product) return false;
  std::error_code ec;
  if (!std::filesystem::is_directory(*product, ec)) return false;
  auto lock = platform::FileLock::try_lock(*product / install::kInstallLockName);
  return lock && !*lock;
}

// One line on standard error; its text can hold what a feed or a server chose.
void write_error(const SilentOutputs& out, const std::string& text) {
  out.messages << "error: " << util::terminal_safe(text) << std::endl;
}

// Sleeps for `period`, or until a stop.
void pause(std::chrono::milliseconds period, const runtime::StopToken& stop) {
  util::Mutex mutex;
  util::CondVar woken{mutex};
  runtime::StopAwareLock lock(mutex, woken, stop);
  lock.wait_for(period, [] { return false; });
}

// Waits up to `run.wait` for another installation of the product to end, saying so once; true
// when none runs.
bool wait_for_other_installation(const platform::Env& env, const SilentRun& run,
                                 const std::string& name, const SilentOutputs& out) {
  constexpr auto kPoll = std::chrono::milliseconds(200);
  auto deadline = Clock::now() + run.wait;
  bool told = false;
  while (product_busy(env, name)) {
    if (Clock::now() >= deadline || run.stop.stop_requested()) return false;
    if (!told) {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(run.wait).count();
      log::info(log::kMain, "waiting for another installation of {}", name);
      out.messages << "waiting for the other installation of " << name << " to end (up to "
                   << seconds << " s)" << std::endl;
      told = true;
    }
    pause(kPoll, run.stop);
  }
  return true;
}

// A failure ended by a signal is told as that, whatever the stop made of it.
int report_stop_by_signal(int signal, const SilentOutputs& out) {
  write_error(out, "stopped by " + platform::signal_name(signal));
  return 128 + signal;
}

}  // namespace

int exit_status_for(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::release:
      return kExitFailed;
    case ErrorKind::temporary:
      return kExitTemporary;
    case ErrorKind::machine:
      return kExitMachine;
    case ErrorKind::busy:
      return kExitBusy;
  }
  return kExitFailed;
}

Result<AppInfo> product_app_info() {
  if (!build::kProductMissing.empty()) {
    return make_error(
        "This installer is missing product information: no text in the product "
        "document for " +
        std::string(build::kProductMissing));
  }
  return AppInfo{.business = std::string(build::kProductBusiness),
                 .product = std::string(build::kProductCode),
                 .name = std::string(build::kDisplayName),
                 .app_id = std::string(build::kAppId),
                 .brand = std::string(build::kProductBrand),
                 .feed_url = std::string(build::kProductFeedUrl)};
}

int run_silent_install(AppContext& context, const SilentRun& run, const Result<AppInfo>& info,
                       const SilentOutputs& out) {
  if (!info) {
    log::error(log::kMain, "failed to install app: {}", info.message());
    write_error(out, info.message());
    return kExitFailed;
  }
  if (!wait_for_other_installation(context.env, run, info->name, out)) {
    if (int signal = run.caught_signal()) return report_stop_by_signal(signal, out);
    log::error(log::kMain, "failed to install app: {}", busy_message(info->name));
    write_error(out, busy_message(info->name));
    return kExitBusy;
  }
  RUNNING_INSTALL.store(true);
  auto outcome = run_install_command(context, *info);
  if (!outcome) {
    if (int signal = run.caught_signal()) return report_stop_by_signal(signal, out);
    write_error(out, outcome.error().full_text());
    return exit_status_for(outcome.error().kind);
  }
  auto app = install::installed_app_path(context.env, info->name);
  out.result << "installed " << (app ? app->string() : info->name) << std::endl;
  if (!out.result) {
    // A script that closed its end of the pipe learns nothing: that is no success to report.
    log::error(log::kMain, "the result could not be written to standard output");
    write_error(out, "installed, but the result could not be written to standard output");
    return kExitFailed;
  }
  return kExitInstalled;
}

}  // namespace tessel::app
