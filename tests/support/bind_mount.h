// BindMount: a folder mounted over itself for one test, so that nobody, root included, can rename
// it. Needs Linux and the right to mount (root); mounted() says whether it worked.
#pragma once

#include <filesystem>
#include <utility>

#if defined(__linux__)
#include <sys/mount.h>
#endif

namespace tessel::testing {

class BindMount {
 public:
  explicit BindMount(std::filesystem::path path) : path_(std::move(path)) {
#if defined(__linux__)
    mounted_ = ::mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0;
#endif
  }
  ~BindMount() {
#if defined(__linux__)
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
#endif
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  bool mounted() const {
    return mounted_;
  }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
};

}  // namespace tessel::testing
