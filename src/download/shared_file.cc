#include "download/shared_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/os_error.h"

namespace tessel::download {

Result<std::shared_ptr<SharedFile>> SharedFile::create(const std::filesystem::path& path) {
  util::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid()) return util::os_error("cannot create " + path.string(), errno);
  return std::shared_ptr<SharedFile>(new SharedFile(std::move(fd)));
}

Result<void> SharedFile::write_at(std::uint64_t offset, std::string_view data) {
  std::lock_guard lock(mutex_);
  while (!data.empty()) {
    ssize_t written = ::pwrite(fd_.get(), data.data(), data.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return util::os_error("write failed", errno);
    }
    data.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

}  // namespace tessel::download
