/*
 * Asks the dynamic loader for the executable's path, then resolves symlinks so the folder is that
 * of the real file.
 */
#include <mach-o/dyld.h>

#include <cstdint>
#include <system_error>
#include <vector>

#include "platform/executable.h"

namespace tessel::platform {

Result<std::filesystem::path> executable_dir() {
  std::uint32_t size = 0;
  // With no room to write, this call fails but stores the needed size, which the buffer is then
  // built from.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
    return make_error("the location of the running executable is unknown");
  }
  std::error_code ec;
  auto exe = std::filesystem::canonical(buffer.data(), ec);
  if (ec) return make_error("the location of the running executable is unknown");
  return exe.parent_path();
}

}  // namespace tessel::platform
