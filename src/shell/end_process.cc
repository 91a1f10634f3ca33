/*
 * Flushes the log and stdout by hand, since _Exit runs no destructors or exit handlers.
 */
#include <cstdio>
#include <cstdlib>

#include "log/log.h"
#include "shell/window_shell.h"

namespace tessel::shell {

void end_process_now(int status) {
  log::flush();
  std::fflush(stdout);
  std::_Exit(status);
}

}  // namespace tessel::shell
