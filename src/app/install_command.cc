#include "app/install_command.h"

#include "log/log.h"

namespace tessel::app {
namespace {

void emit_finished(shell::Shell& shell, const Result<void>& outcome) {
  nlohmann::ordered_json payload;
  payload["error"] = !outcome.ok();
  payload["message"] =
      outcome.ok() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(outcome.message());
  shell.emit("install_finished", payload);
}

}  // namespace

void run_install_command(AppContext& context, AppInfo info) {
  log::info(log::kMain, "install {}/{}/{}, name: {}, {}, feed {}", info.business, info.product,
            info.brand, info.name, info.app_id, info.feed_url);
  auto outcome = context.run_install(info, context.shell);
  if (!outcome) log::error(log::kMain, "failed to install app: {}", outcome.message());
  emit_finished(context.shell, outcome);
  RUNNING_INSTALL.store(false);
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
            run_install_command(context, std::move(info));
            reply->resolve(nullptr);
          }};
}

}  // namespace tessel::app
