#include "app/silent_install.h"

#include <thread>

#include "app/build_info.h"
#include "app/install_command.h"
#include "install/app_data.h"
#include "install/run_install.h"
#include "log/log.h"
#include "platform/file_lock.h"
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

// Waits up to `wait` for another installation of the product to end; true when none runs.
bool wait_for_other_installation(const platform::Env& env, const std::string& name,
                                 std::chrono::milliseconds wait) {
  constexpr auto kPoll = std::chrono::milliseconds(200);
  auto deadline = Clock::now() + wait;
  bool logged = false;
  while (product_busy(env, name)) {
    if (Clock::now() >= deadline) return false;
    if (!logged) log::info(log::kMain, "waiting for another installation of {}", name);
    logged = true;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

// One line on standard error; its text can hold what a feed or a server chose.
void write_error(const SilentOutputs& out, const std::string& text) {
  out.messages << "error: " << util::terminal_safe(text) << std::endl;
}

}  // namespace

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

int run_silent_install(SilentParts parts, const Result<AppInfo>& info, const SilentOutputs& out) {
  if (!info) {
    log::error(log::kMain, "failed to install app: {}", info.message());
    write_error(out, info.message());
    return kExitFailed;
  }
  if (!wait_for_other_installation(parts.env, info->name, parts.wait)) {
    log::error(log::kMain, "failed to install app: {}", busy_message(info->name));
    write_error(out, busy_message(info->name));
    return kExitBusy;
  }
  SilentShell shell(out.messages, out.progress);
  AppContext context{.shell = shell,
                     .tasks = parts.tasks,
                     .children = parts.children,
                     .env = parts.env,
                     .args = std::move(parts.args),
                     .run_install = std::move(parts.run_install),
                     .report = std::move(parts.report),
                     .open_app = std::move(parts.open_app),
                     .exit_process = [](int) {},
                     .send_reports = parts.send_reports};
  RUNNING_INSTALL.store(true);
  auto outcome = run_install_command(context, *info);
  shell.end_progress();

  if (!outcome) {
    write_error(out, outcome.error().full_text());
    // Another installer took the product between the wait and this run.
    return outcome.message() == busy_message(info->name) ? kExitBusy : kExitFailed;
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
