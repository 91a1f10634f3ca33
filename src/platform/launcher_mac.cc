#include "platform/launcher.h"
#include "platform/process.h"

namespace tessel::platform {

void open_application(const std::filesystem::path& app, ChildProcesses& children) {
  // By absolute path, like every other system program: PATH is the caller's to change.
  (void)platform::run_process({.program = "/usr/bin/open", .args = {app.string()}}, children);
}

}  // namespace tessel::platform
