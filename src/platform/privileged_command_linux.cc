#include "log/log.h"
#include "platform/privileged_command.h"
#include "util/quoted.h"

namespace tessel::platform {

Result<std::string> execute_command_with_gui_sudo(std::string_view program,
                                                  std::span<const std::string> args,
                                                  ChildProcesses& children) {
  Command command = pkexec_command(program, args);
  std::vector<std::string> line = {command.program};
  line.insert(line.end(), command.args.begin(), command.args.end());
  log::info(log::kUtil, "sudo command : {}", util::quoted_list(line));
  return run_privileged(command, children);
}

}  // namespace tessel::platform
