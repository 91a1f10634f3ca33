// Runs an outside program with an argument vector (never through a shell), captures its standard
// output and standard error, and waits for it without a time limit. The child is registered in
// ChildProcesses while it runs, so ending the installer ends it too, and a stop requested while it
// runs kills it. Blocks the calling thread; any thread may call it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/child_processes.h"
#include "runtime/stop.h"
#include "util/result.h"

namespace tessel::platform {

struct Command {
  // A path, or a bare name looked up on the installer's own PATH.
  std::string program;
  std::vector<std::string> args;
  // "NAME=value" entries replacing the child's environment; the installer's own when absent.
  std::optional<std::vector<std::string>> env;
  // The child's working folder; the installer's own when empty.
  std::string working_dir;
};

struct ProcessOutput {
  std::optional<int> exit_code;  // absent when the child was ended by a signal
  std::optional<int> signal;     // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// The error carries the system's text when the program cannot be started or its output cannot
// be read. Standard input is empty. Once `stop` is requested the child is killed (SIGKILL) and
// its end is reported as any other.
Result<ProcessOutput> run_process(const Command& command, ChildProcesses& children,
                                  const runtime::StopToken& stop = {});

// Starts a program that outlives the installer: in a process group of its own, with standard input,
// output and error on /dev/null, neither registered nor waited for, so neither quitting nor a
// signal to the installer's process group ends it. The error carries the system's text when it
// cannot be started.
Result<void> start_detached(const Command& command);

// "Some(0)", "Some(2)", "None": how exit codes appear in log lines and error texts.
std::string format_exit_code(std::optional<int> code);

}  // namespace tessel::platform
