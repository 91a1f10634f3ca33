/*
 * Runs a program with raised rights through pkexec, logging the full command line before it
 * starts.
 */
#include "log/log.h"
#include "util/privileged_command.h"
#include "util/quoted.h"

namespace tessel::util {

Result<std::string> execute_command_with_gui_sudo(std::string_view program,
                                                  std::span<const std::string> args,
                                                  platform::ChildProcesses& children) {
  Command command = pkexec_command(program, args);
  // The program leads the list, so the log shows the line in the order it is run.
  std::vector<std::string> line = {command.program};
  line.insert(line.end(), command.args.begin(), command.args.end());
  log::info(log::kUtil, "sudo command : {}", quoted_list(line));
  return run_privileged(command, children);
}

}  // namespace tessel::util
