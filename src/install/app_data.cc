#include "install/app_data.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/folders.h"
#include "util/os_error.h"
#include "util/unique_fd.h"

namespace tessel::install {
namespace {

enum class Found { folder, other, nothing };

// Takes the group and other write bits that `mode` does not give from the folder at `path`,
// through a descriptor opened without following a link: a link planted at the name would
// otherwise hand the bits of a folder elsewhere to whoever planted it. A link is refused.
Result<Found> protect_folder(const std::filesystem::path& path, mode_t mode) {
  util::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    int why = errno;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return make_error(path.string() +
                        " is a symbolic link: the installer keeps its files only in a folder of "
                        "its own there");
    }
    if (why == ENOENT) return Found::nothing;
    if (why == ENOTDIR) return Found::other;
    return util::os_error("cannot protect " + path.string(), why);
  }
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) {
    return util::os_error("cannot protect " + path.string(), errno);
  }
  // Found with write bits the caller would not have given: others could change what is staged
  // or installed inside, so those bits go.
  mode_t foreign_write = info.st_mode & (S_IWGRP | S_IWOTH) & ~mode;
  if (foreign_write != 0 && ::fchmod(folder.get(), info.st_mode & 07777 & ~foreign_write) != 0) {
    return util::os_error("cannot protect " + path.string(), errno);
  }
  return Found::folder;
}

// Whether a folder of `mode` is one only the user may write, so that what is at its name
// matters.
bool is_guarded(mode_t mode) {
  return ((S_IWGRP | S_IWOTH) & ~mode) != 0;
}

}  // namespace

Result<std::filesystem::path> get_appdata_dir(const platform::Env& env, std::string_view name) {
  auto base = platform::app_data_dir(env);
  if (!base) return make_error("Could not find app data directory");
  return *base / name;
}

Result<std::filesystem::path> make_dir_exist(const std::filesystem::path& path, mode_t mode) {
  if (is_guarded(mode)) {
    auto found = protect_folder(path, mode);
    if (!found) return found.error();
    if (*found != Found::nothing) return path;
  } else if (struct stat info{}; ::stat(path.c_str(), &info) == 0) {
    return path;
  }
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return util::fs_error("", ec);
  if (::mkdir(path.c_str(), mode) != 0) {
    if (errno != EEXIST) return util::errno_error(errno);
    // Something took the name meanwhile: it is checked as one found there would be.
    if (is_guarded(mode)) {
      if (auto found = protect_folder(path, mode); !found) return found.error();
    }
  }
  return path;
}

}  // namespace tessel::install
