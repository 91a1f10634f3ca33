#include "install/app_data.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/folders.h"
#include "util/os_error.h"

namespace tessel::install {

Result<std::filesystem::path> get_appdata_dir(const platform::Env& env, std::string_view name) {
  auto base = platform::app_data_dir(env);
  if (!base) return make_error("Could not find app data directory");
  return *base / name;
}

Result<std::filesystem::path> make_dir_exist(const std::filesystem::path& path, mode_t mode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    // Found with write bits the caller would not have given: others could change what is
    // staged or installed inside, so those bits go.
    mode_t foreign_write = info.st_mode & (S_IWGRP | S_IWOTH) & ~mode;
    if (S_ISDIR(info.st_mode) && foreign_write != 0 &&
        ::chmod(path.c_str(), info.st_mode & 07777 & ~foreign_write) != 0) {
      return util::os_error("cannot protect " + path.string(), errno);
    }
    return path;
  }
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return make_error(ec.message());
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return util::errno_error(errno);
  return path;
}

}  // namespace tessel::install
