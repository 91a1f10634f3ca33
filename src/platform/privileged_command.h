// One command run with administrator rights, after the system's own authentication dialog.
// macOS asks through `osascript`; Linux through `pkexec`. The builders are pure and compiled on
// every platform, so the macOS form is tested here too. Running blocks the calling thread until
// the dialog is answered and the command has ended; there is no time limit.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/child_processes.h"
#include "platform/process.h"
#include "util/result.h"

namespace tessel::platform {

// The command line that `sh -c` runs on macOS:
//   osascript -e 'do shell script "rm \"-rf\" \"/Applications/A.app\"" with administrator
//   privileges'
// Each argument reaches `program` as one unchanged word: it is double-quoted for the privileged
// shell, escaped for the AppleScript string, and single-quoted for the outer shell. `program`
// is one shell word as it stands.
std::string osascript_command(std::string_view program, std::span<const std::string> args);

// `sh -c <osascript_command>`.
Command osascript_sh_command(std::string_view program, std::span<const std::string> args);

// `pkexec program args...`, an argument vector with no shell anywhere.
Command pkexec_command(std::string_view program, std::span<const std::string> args);

// Runs an authentication command. Exit code 0 gives its standard output; any other ending gives
// an error holding its standard error (possibly empty). Both as UTF-8, invalid bytes replaced.
Result<std::string> run_privileged(const Command& command, ChildProcesses& children);

// Runs `program args...` with administrator rights in the platform's own way; logs the command
// line under "sudo command : ". One implementation file per OS.
Result<std::string> execute_command_with_gui_sudo(std::string_view program,
                                                  std::span<const std::string> args,
                                                  ChildProcesses& children);

}  // namespace tessel::platform
