#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/spawn_support.h"
#include "util/os_error.h"

namespace tessel::platform {

// Close-on-exec from the start, so a program that another thread starts meanwhile never holds
// our write end open and delays the end of its output.
Result<CloexecPipe> cloexec_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return util::errno_error(errno);
  return CloexecPipe{util::UniqueFd(fds[0]), util::UniqueFd(fds[1])};
}

// Every descriptor the installer opens is close-on-exec from the start.
short spawn_inherit_nothing_flags() {
  return 0;
}

}  // namespace tessel::platform
