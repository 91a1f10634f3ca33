#include "platform/launcher.h"
#include "platform/process.h"

namespace tessel::platform {

void open_application(const std::filesystem::path& app, ChildProcesses& children) {
  (void)platform::run_process({.program = "open", .args = {app.string()}}, children);
}

}  // namespace tessel::platform
