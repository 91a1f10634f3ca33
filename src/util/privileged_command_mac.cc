/*
 * Runs a program with raised rights through osascript, logging first.
 */
#include "log/log.h"
#include "util/privileged_command.h"

namespace tessel::util {

Result<std::string> execute_command_with_gui_sudo(std::string_view program,
                                                  std::span<const std::string> args,
                                                  platform::ChildProcesses& children) {
  Command command = osascript_sh_command(program, args);
  // Only the second argument is logged, so the built command must hold at least two.
  log::info(log::kUtil, "sudo command : {}", command.args[1]);
  return run_privileged(command, children);
}

}  // namespace tessel::util
