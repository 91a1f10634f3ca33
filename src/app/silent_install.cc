#include "app/silent_install.h"

#include "app/build_info.h"
#include "app/install_command.h"
#include "app/silent_shell.h"
#include "install/run_install.h"
#include "log/log.h"

namespace tessel::app {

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

int run_silent_install(SilentParts parts, const Result<AppInfo>& info, std::ostream& out) {
  if (!info) {
    log::error(log::kMain, "failed to install app: {}", info.message());
    out << "error: " << info.message() << std::endl;
    return 1;
  }
  SilentShell shell(out);
  AppContext context{.shell = shell,
                     .tasks = parts.tasks,
                     .children = parts.children,
                     .env = parts.env,
                     .args = std::move(parts.args),
                     .run_install = std::move(parts.run_install),
                     .report = std::move(parts.report),
                     .open_app = std::move(parts.open_app),
                     .exit_process = [](int) {}};
  RUNNING_INSTALL.store(true);
  run_install_command(context, *info);

  auto finished = shell.finished();
  if (!finished || finished->value("error", true)) {
    auto message = finished && (*finished)["message"].is_string()
                       ? (*finished)["message"].get<std::string>()
                       : std::string("the installation ended without a result");
    out << "error: " << message << std::endl;
    return 1;
  }
  auto app = install::installed_app_path(context.env, info->name);
  out << "installed " << (app ? app->string() : info->name) << std::endl;
  return 0;
}

}  // namespace tessel::app
