/*
 * Puts pkexec in front of the command, logs the result and runs it, blocking until it ends:
 * /bin/rm with -rf /opt/a becomes /usr/bin/pkexec /bin/rm -rf /opt/a.
 */
#include "log/log.h"
#include "platform/privileged_command.h"
#include "util/quoted.h"

namespace tessel::platform {

PrivilegedPrograms system_privileged_programs() {
  return {.prompt = "/usr/bin/pkexec"};
}

Result<std::string> execute_command_with_gui_sudo(const PrivilegedPrograms& programs,
                                                  const Command& command,
                                                  ChildProcesses& children) {
  Command privileged = pkexec_command(programs.prompt, command.program, command.args);
  // This list serves the log alone; the command runs from its own argument vector, so quoting here
  // cannot alter it.
  std::vector<std::string> line = {privileged.program};
  line.insert(line.end(), privileged.args.begin(), privileged.args.end());
  log::info(log::kUtil, "sudo command : {}", util::quoted_list(line));
  return run_privileged(privileged, children);
}

}  // namespace tessel::platform
