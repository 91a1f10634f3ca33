/*
 * Reads the kernel's /proc/self/exe link, which names the running program's file however it was
 * started, and returns its parent folder.
 */
#include <system_error>

#include "platform/executable.h"

namespace tessel::platform {

Result<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return make_error("the location of the running executable is unknown");
  return exe.parent_path();
}

}  // namespace tessel::platform
