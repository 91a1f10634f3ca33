#include "log/log.h"
#include "platform/privileged_command.h"

namespace tessel::platform {

PrivilegedPrograms system_privileged_programs() {
  return {.prompt = "/usr/bin/osascript"};
}

// The system's mv keeps no backups.
Command privileged_swap_command(const PrivilegedPrograms& programs,
                                const std::filesystem::path& app,
                                const std::filesystem::path& staged) {
  return shell_swap_command(programs, app, staged);
}

Result<std::string> execute_command_with_gui_sudo(const PrivilegedPrograms& programs,
                                                  const Command& command,
                                                  ChildProcesses& children) {
  Command privileged = osascript_sh_command(programs, command.program, command.args);
  log::info(log::kUtil, "sudo command : {}", privileged.args[1]);
  return run_privileged(privileged, children);
}

}  // namespace tessel::platform
