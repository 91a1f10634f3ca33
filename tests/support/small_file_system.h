// SmallFileSystem: a tmpfs of a given size, mounted on a fresh folder for one test and unmounted
// when done. Mounting needs root; when it fails, error() says why, so the test can skip.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace tessel::testing {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::uint64_t bytes) : path_(dir_ / "fs") {
    std::filesystem::create_directories(path_);
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = "cannot mount a small tmpfs (needs root): " +
               std::error_code(errno, std::generic_category()).message();
    }
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  TempDir dir_;
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace tessel::testing
