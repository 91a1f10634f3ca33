#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/spawn_support.h"
#include "util/os_error.h"

namespace tessel::platform {

// macOS has no pipe2: the ends become close-on-exec a moment after they exist. A program
// started in that moment could inherit them, which spawn_inherit_nothing_flags prevents for the
// programs the installer starts.
Result<CloexecPipe> cloexec_pipe() {
  int fds[2];
  if (::pipe(fds) != 0) return util::errno_error(errno);
  CloexecPipe pipe{util::UniqueFd(fds[0]), util::UniqueFd(fds[1])};
  for (int fd : fds) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return util::errno_error(errno);
  }
  return pipe;
}

// The started program gets only the descriptors the spawn's file actions hand it.
short spawn_inherit_nothing_flags() {
  return POSIX_SPAWN_CLOEXEC_DEFAULT;
}

}  // namespace tessel::platform
