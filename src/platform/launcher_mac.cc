#include "log/log.h"
#include "platform/launcher.h"
#include "platform/process.h"

namespace tessel::platform {

void open_application(const std::filesystem::path& app) {
  // By absolute path, like every other system program: PATH is the caller's to change.
  auto started = start_detached({.program = "/usr/bin/open", .args = {app.string()}});
  if (!started)
    log::warn(log::kMain, "cannot start /usr/bin/open for {}: {}", app.string(), started.message());
}

}  // namespace tessel::platform
