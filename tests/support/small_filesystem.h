// SmallFilesystem: a tmpfs of a given size mounted on a fresh temporary folder, so a test can
// fill a disk. Mounting needs the right to (root); `mounted()` says whether it worked and
// `why_not()` why it did not. Unmounted, then removed, when done.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace tessel::testing {

class SmallFilesystem {
 public:
  explicit SmallFilesystem(std::size_t bytes) {
    std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) ==
        0) {
      mounted_ = true;
    } else {
      why_not_ = std::strerror(errno);
    }
  }
  ~SmallFilesystem() {
    if (mounted_ && ::umount(dir_.path().c_str()) != 0) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;  // outlives the mount
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace tessel::testing
