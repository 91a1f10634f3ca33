// SmallFileSystem: a tmpfs of a given size mounted on a fresh folder for one test, so that the
// test can fill a disk; unmounted, then removed, when done. Mounting needs Linux and root:
// mounted() says whether it worked and error() why not, so the test can skip.
#pragma once

#if defined(__linux__)
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "support/temp_dir.h"

namespace tessel::testing {

class SmallFileSystem {
 public:
  // On a folder of its own, or on `at` (which must exist), hiding what is there until unmounted.
  explicit SmallFileSystem(std::uint64_t bytes, std::filesystem::path at = {})
      : at_(std::move(at)) {
#if defined(__linux__)
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = "cannot mount a small tmpfs (needs root): " +
               std::error_code(errno, std::generic_category()).message();
    }
#else
    (void)bytes;
    error_ = "no tmpfs on this system";
#endif
  }
  ~SmallFileSystem() {
#if defined(__linux__)
    if (mounted_ && ::umount(path().c_str()) != 0) ::umount2(path().c_str(), MNT_DETACH);
#endif
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const {
    return mounted_;
  }
  const std::string& error() const {
    return error_;
  }
  const std::filesystem::path& path() const {
    return at_.empty() ? dir_.path() : at_;
  }

 private:
  TempDir dir_;  // outlives the mount
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace tessel::testing
