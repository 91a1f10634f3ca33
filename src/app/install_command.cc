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

// How long a failure waits for the report's settings when it came before they arrived (a run
// that had failed before the page asked, or a feed that failed at once).
constexpr std::chrono::seconds kReportSettingsWait{5};

// An installation that ends by throwing still ends in `install_finished`, with the exception's
// text.
Result<void> run_guarded(AppContext& context, const AppInfo& info) {
  try {
    if (context.head_start) {
      if (auto joined = context.head_start->join(info, state_sender(context.shell))) {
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

Result<void> report_failure(const report::ReportSettings& settings, const AppInfo& info,
                            report::ReportAddressCell& cell) {
  // A configuration fetch still writing the address means there is none yet.
  if (!cell.mutex.try_lock()) return make_error("the report service's settings were not ready");
  auto address = cell.address;
  cell.mutex.unlock();
  if (address.empty()) return make_error("the report service gave no upload address");
  log::info(log::kMain, "report error to {}", util::redact_url(address));
  return report::report_error_to_server(address, info.app_id, info.name,
                                        std::string(build::kInstallerVersion), settings);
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

  auto outcome = run_guarded(context, info);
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
  if (!context.send_reports) {
    log::info(log::kMain, "error report skipped: reports are off");
  } else {
    // A failure that came before the report's settings would otherwise never be reported. They
    // get a moment, never longer.
    settings_fetched.wait_for(kReportSettingsWait);
    if (auto reported = report_failure(context.report, info, *cell)) {
      log::info(log::kMain, "error report sent");
    } else {
      log::warn(log::kMain, "error report not sent: {}", reported.error().full_text());
    }
  }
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
