#include "app/install_command.h"

#include <chrono>
#include <future>
#include <memory>

#include "app/build_info.h"
#include "app/commands.h"
#include "app/head_start.h"
#include "install/run_install.h"
#include "log/log.h"
#include "parser/feed_url.h"
#include "util/redact.h"

namespace tessel::app {
namespace {

void emit_finished(shell::Shell& shell, const Result<void>& outcome) {
  nlohmann::ordered_json payload;
  payload["error"] = !outcome.ok();
  payload["message"] =
      outcome.ok() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(outcome.message());
  shell.emit("install_finished", payload);
}

// How long the failure of a run that had failed before the page asked waits for the report's
// settings, which were asked for only when the page did.
constexpr std::chrono::seconds kReportSettingsWait{5};

// An installation that ends by throwing still ends in `install_finished`, with the exception's
// text. `failed_early` tells whether the outcome is that of a run begun early that had already
// failed when the page asked.
Result<void> run_guarded(AppContext& context, const AppInfo& info, bool& failed_early) {
  try {
    if (context.head_start) {
      if (auto joined = context.head_start->join(info, state_sender(context.shell))) {
        failed_early = context.head_start->failed_before_joined();
        return *joined;
      }
    }
    return context.run_install(info, state_sender(context.shell));
  } catch (const std::exception& e) {
    return make_error(std::string("installation ended abnormally: ") + e.what());
  } catch (...) {
    return make_error("installation ended abnormally");
  }
}

}  // namespace

install::SendState state_sender(shell::Shell& shell) {
  return [&shell](const install::InstallStatePayload& payload) {
    shell.emit(install::kInstallStateChanged, install::to_json(payload));
  };
}

bool report_failure(const report::ReportSettings& settings, const AppInfo& info,
                    report::ReportAddressCell& cell) {
  // A configuration fetch still writing the address means there is none yet.
  if (!cell.mutex.try_lock()) return false;
  auto address = cell.address;
  cell.mutex.unlock();
  if (address.empty()) return false;
  log::info(log::kMain, "report error to {}", util::redact_url(address));
  report::report_error_to_server(address, info.app_id, info.name,
                                 std::string(build::kInstallerVersion), settings);
  return true;
}

Result<void> run_install_command(AppContext& context, AppInfo info) {
  // Whatever happens below, a new `install` is accepted once this one has ended.
  struct ClearRunning {
    ~ClearRunning() { RUNNING_INSTALL.store(false); }
  } clear_running;
  const std::string version(build::kInstallerVersion);
  // With reports off the cell stays empty, so a failure is never reported.
  auto cell = std::make_shared<report::ReportAddressCell>();
  auto fetched = std::make_shared<std::promise<void>>();
  auto settings_fetched = fetched->get_future();
  if (context.send_reports) {
    context.tasks.spawn("get_bug_report_config",
                        [app_id = info.app_id, version, cell, settings = context.report, fetched] {
                          report::get_bug_report_config(app_id, version, *cell, settings);
                          fetched->set_value();
                        });
  } else {
    fetched->set_value();
  }
  if (auto url = parser::get_feed_url_from_env(context.args, context.env)) info.feed_url = *url;
  log::info(log::kMain, "install {}/{}/{}, name: {}, {}, feed {}", info.business, info.product,
            info.brand, info.name, info.app_id, util::redact_url(info.feed_url));

  bool failed_early = false;
  auto outcome = run_guarded(context, info, failed_early);
  if (outcome) {
    emit_finished(context.shell, outcome);
    RUNNING_INSTALL.store(false);
    if (auto app = install::installed_app_path(context.env, info.name); app && context.open_app) {
      context.open_app(*app);
    }
    // Nobody is left to say goodbye: a page whose web process is gone cannot call quit_app.
    if (!context.shell.page_available()) quit_installer(context);
    return outcome;
  }
  // The page shows the message; the log says in full what failed and why.
  log::error(log::kMain, "failed to install app: {}", outcome.error().full_text());
  // A failure that was there before the page asked would otherwise never be reported: the
  // report's settings cannot have arrived yet. They get a moment, never longer.
  if (failed_early) settings_fetched.wait_for(kReportSettingsWait);
  report_failure(context.report, info, *cell);
  emit_finished(context.shell, outcome);
  RUNNING_INSTALL.store(false);
  return outcome;
}

CommandSpec install_command_spec(AppContext& context) {
  return {"install",
          {"name", "appId", "feedUrl", "business", "product", "brand"},
          RunsOn::task,
          [&context](const CommandArgs& args, std::unique_ptr<shell::CommandReply> reply) {
            if (RUNNING_INSTALL.exchange(true)) {
              reply->resolve(nullptr);
              return;
            }
            AppInfo info{.business = args[3],
                         .product = args[4],
                         .name = args[0],
                         .app_id = args[1],
                         .brand = args[5],
                         .feed_url = args[2]};
            (void)run_install_command(context, std::move(info));
            reply->resolve(nullptr);
          },
          {"name", "appId"}};
}

}  // namespace tessel::app
