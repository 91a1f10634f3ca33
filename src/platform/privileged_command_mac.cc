#include "log/log.h"
#include "platform/privileged_command.h"

namespace tessel::platform {

Result<std::string> execute_command_with_gui_sudo(std::string_view program,
                                                  std::span<const std::string> args,
                                                  ChildProcesses& children) {
  Command command = osascript_sh_command(program, args);
  log::info(log::kUtil, "sudo command : {}", command.args[1]);
  return run_privileged(command, children);
}

}  // namespace tessel::platform
