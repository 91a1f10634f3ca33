/*
 * Answers questions about the file system under a path that may not exist yet. Both functions
 * climb with stat to the nearest existing ancestor; then one asks statvfs for free space, while
 * the other climbs on as long as the device number stays the same.
 */
#include "platform/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "util/os_error.h"

namespace tessel::platform {

Result<DiskSpace> disk_space(const std::filesystem::path& path) {
  auto existing = path;
  struct stat info {};
  while (::stat(existing.c_str(), &info) != 0) {
    // Only a missing entry justifies climbing; a denied permission, for instance, is returned as
    // an error. The second test ends the loop at the root or an empty path.
    if (errno != ENOENT || !existing.has_relative_path()) {
      return util::os_error("cannot look at " + existing.string(), errno);
    }
    existing = existing.parent_path();
  }
  struct statvfs space {};
  if (::statvfs(existing.c_str(), &space) != 0) {
    return util::os_error("cannot look at " + existing.string(), errno);
  }
  return DiskSpace{.device = static_cast<std::uint64_t>(info.st_dev),
                   .available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize};
}

std::filesystem::path mount_point(const std::filesystem::path& path) {
  std::error_code ec;
  // Made absolute first, so a missing relative name climbs towards the root instead of ending at
  // an empty path.
  auto folder = std::filesystem::absolute(path, ec);
  if (ec) return path;
  struct stat info {};
  while (::stat(folder.c_str(), &info) != 0) {
    if (!folder.has_relative_path()) return path;
    folder = folder.parent_path();
  }
  while (folder.has_relative_path()) {
    struct stat parent {};
    if (::stat(folder.parent_path().c_str(), &parent) != 0 || parent.st_dev != info.st_dev) break;
    folder = folder.parent_path();
  }
  return folder;
}

}  // namespace tessel::platform
