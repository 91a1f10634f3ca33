/*
 * Hands the path to xdg-open, looked up through PATH, as one argument; only a failed start is
 * logged, not a later failure of the opener.
 */
#include "log/log.h"
#include "platform/launcher.h"
#include "platform/process.h"

namespace tessel::platform {

void open_application(const std::filesystem::path& app) {
  auto started = start_detached({.program = "xdg-open", .args = {app.string()}});
  if (!started)
    log::warn(log::kMain, "cannot start xdg-open for {}: {}", app.string(), started.message());
}

}  // namespace tessel::platform
