// The immutable flag, which refuses renaming or removing an entry even to root: in tests it
// stands for an application or a folder the user lacks the rights to change.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#endif

#include <filesystem>
#include <system_error>

namespace tessel::testing {

// Sets or clears the flag; false where the file system has no such flag.
inline bool set_immutable(const std::filesystem::path& path, bool on) {
#if defined(__linux__)
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
#else
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  auto flags = on ? info.st_flags | UF_IMMUTABLE : info.st_flags & ~UF_IMMUTABLE;
  return ::lchflags(path.c_str(), flags) == 0;
#endif
}

// Clears the flag on `root` and below at the end of a test, wherever the entries went meanwhile.
struct ImmutableBelow {
  std::filesystem::path root;
  ~ImmutableBelow() {
    set_immutable(root, false);
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (!it->is_symlink()) set_immutable(it->path(), false);
    }
  }
};

}  // namespace tessel::testing
