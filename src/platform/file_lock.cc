#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "util/os_error.h"

namespace tessel::platform {

Result<std::optional<FileLock>> FileLock::try_lock(const std::filesystem::path& file) {
  util::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return util::os_error("cannot open " + file.string(), errno);
  // flock, not fcntl locks: those belong to the process, so a second lock taken in the same
  // process would not conflict, and closing any descriptor of the file would drop it.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    if (errno != EINTR) return util::os_error("cannot lock " + file.string(), errno);
  }
  return std::optional<FileLock>(FileLock(std::move(fd)));
}

}  // namespace tessel::platform
