/*
 * Wraps the command in an osascript line for the shell, logs that line and blocks until it has
 * ended.
 */
#include "log/log.h"
#include "platform/privileged_command.h"

namespace tessel::platform {

PrivilegedPrograms system_privileged_programs() {
  return {.prompt = "/usr/bin/osascript"};
}

Result<std::string> execute_command_with_gui_sudo(const PrivilegedPrograms& programs,
                                                  const Command& command,
                                                  ChildProcesses& children) {
  Command privileged = osascript_sh_command(programs, command.program, command.args);
  // The arguments are "-c" and then the whole osascript line, so index 1 depends on the order
  // osascript_sh_command builds.
  log::info(log::kUtil, "sudo command : {}", privileged.args[1]);
  return run_privileged(privileged, children);
}

}  // namespace tessel::platform
