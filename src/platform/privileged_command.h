// Commands run with administrator rights, after the system's own authentication dialog: macOS
// asks through `osascript`, Linux through `pkexec`. Every program involved is started by absolute
// path, never found through PATH. The builders are pure and compiled on every platform, so the
// macOS forms are tested here too. Running blocks the calling thread until the dialog is answered
// and the command has ended; there is no time limit.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/child_processes.h"
#include "platform/process.h"
#include "util/result.h"

namespace tessel::platform {

// The programs of a privileged command; tests substitute stand-ins.
struct PrivilegedPrograms {
  std::string prompt;  // asks for the rights and runs the command: pkexec, or osascript on macOS
  std::string shell = "/bin/sh";
  std::string mv = "/bin/mv";
  std::string rm = "/bin/rm";
};

// This system's: /usr/bin/pkexec on Linux, /usr/bin/osascript on macOS. One file per OS.
PrivilegedPrograms system_privileged_programs();

// Where a privileged swap leaves the copy it replaced: "<app>.replaced", beside it.
inline constexpr std::string_view kReplacedSuffix = ".replaced";
std::filesystem::path replaced_copy_path(const std::filesystem::path& app);

// The command line that `sh -c` runs on macOS:
//   /usr/bin/osascript -e 'do shell script "/bin/rm \"-rf\" \"/Applications/A.app\"" with
//   administrator privileges'
// Each argument reaches `program` as one unchanged word: it is double-quoted for the privileged
// shell, escaped for the AppleScript string, and single-quoted for the outer shell. `program`
// is one shell word as it stands.
std::string osascript_command(std::string_view osascript, std::string_view program,
                              std::span<const std::string> args);

// `<shell> -c <osascript_command>`.
Command osascript_sh_command(const PrivilegedPrograms& programs, std::string_view program,
                             std::span<const std::string> args);

// `pkexec program args...`, an argument vector with no shell anywhere.
Command pkexec_command(std::string_view pkexec, std::string_view program,
                       std::span<const std::string> args);

// `rm -rf path`.
Command remove_tree_command(const PrivilegedPrograms& programs, const std::filesystem::path& path);

// Puts `staged` in the place of `app`: a fixed `sh` script, the paths passed as its arguments,
// that clears replaced_copy_path(app), moves the copy at `app` (if any) there, moves `staged` in
// (moving the copy back when that fails) and then removes the replaced copy, all under one
// authentication. Ends with 0 once `staged` is in place, even if the replaced copy could not be
// removed.
Command shell_swap_command(const PrivilegedPrograms& programs, const std::filesystem::path& app,
                           const std::filesystem::path& staged);

// Runs an authentication command. Exit code 0 gives its standard output; any other ending gives
// an error holding its standard error (possibly empty). Both as UTF-8, invalid bytes replaced.
Result<std::string> run_privileged(const Command& command, ChildProcesses& children);

// Runs `command` with administrator rights in the platform's own way; logs the command line
// under "sudo command : ". One implementation file per OS.
Result<std::string> execute_command_with_gui_sudo(const PrivilegedPrograms& programs,
                                                  const Command& command, ChildProcesses& children);

}  // namespace tessel::platform
