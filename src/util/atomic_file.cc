#include "util/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"
#include "util/random_token.h"
#include "util/unique_fd.h"

namespace tessel::util {
namespace {

// Removes the fresh file unless it has been renamed into place.
class PendingFile {
 public:
  explicit PendingFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~PendingFile() {
    if (!committed_) ::unlink(path_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  void commit() { committed_ = true; }

 private:
  std::filesystem::path path_;
  bool committed_ = false;
};

Result<void> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_error(errno);
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A hidden name in the same folder, so the rename never crosses file systems; random so two
// writers never share it.
std::filesystem::path fresh_name_beside(const std::filesystem::path& file) {
  return file.parent_path() / ("." + file.filename().string() + "." + random_token() + ".tmp");
}

}  // namespace

Result<void> replace_file_content(const std::filesystem::path& file, std::string_view content) {
  auto fresh = fresh_name_beside(file);
  UniqueFd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return errno_error(errno);
  PendingFile pending(fresh);
  if (auto written = write_all(fd.get(), content); !written) return written;
  if (::fsync(fd.get()) != 0) return errno_error(errno);
  // Closing can report a failed write-back; the file must not replace the old one then.
  if (::close(fd.release()) != 0) return errno_error(errno);
  if (::rename(fresh.c_str(), file.c_str()) != 0) return errno_error(errno);
  pending.commit();
  return {};
}

}  // namespace tessel::util
