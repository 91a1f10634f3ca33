/*
 * Wraps one descriptor that several tasks use at once. pwrite and pread take the position as an
 * argument and leave the descriptor's own offset alone, so tasks do not disturb one another's
 * place.
 */
#include "download/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/os_error.h"

namespace tessel::download {

Result<std::shared_ptr<SharedFile>> SharedFile::create(const std::filesystem::path& path) {
  // Whatever was at the path goes, so a link planted there (symbolic or hard) is never written
  // through; the new file is the user's alone.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return util::os_error("cannot create " + path.string(), errno);
  }
  // O_EXCL makes the open fail if something appeared at the path since the unlink, instead of
  // opening it.
  util::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return util::os_error("cannot create " + path.string(), errno);
  return std::shared_ptr<SharedFile>(new SharedFile(std::move(fd)));
}

Result<std::shared_ptr<SharedFile>> SharedFile::open_existing(const std::filesystem::path& path) {
  util::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return util::os_error("cannot open " + path.string(), errno);
  struct stat opened {};
  // Checked on the open descriptor, so the answer is about the file that will be written even if
  // the path changes meanwhile. A link count above 1 means another name shares the content.
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1) {
    return make_error("cannot continue " + path.string() + ": not a plain file");
  }
  return std::shared_ptr<SharedFile>(new SharedFile(std::move(fd)));
}

Result<void> SharedFile::write_at(std::uint64_t offset, std::string_view data) {
  util::MutexLock lock(mutex_);
  while (!data.empty()) {
    ssize_t written = ::pwrite(fd_.get(), data.data(), data.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return util::os_error("write failed", errno);
    }
    // pwrite may take fewer bytes than asked: of 100 bytes at offset 500, 60 written leaves 40 to
    // write at 560.
    data.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

Result<void> SharedFile::read_at(std::uint64_t offset, std::span<char> buffer) const {
  while (!buffer.empty()) {
    ssize_t got = ::pread(fd_.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return util::os_error("read failed", errno);
    }
    // Zero means the end of the file; without this return the loop would not end.
    if (got == 0) return make_error("read failed: the file ends at " + std::to_string(offset));
    buffer = buffer.subspan(static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return {};
}

bool SharedFile::is_at(const std::filesystem::path& path) const {
  struct stat opened {};
  struct stat named {};
  // lstat looks at the name itself, so a symbolic link to this file does not match; device and
  // inode together identify a file.
  if (::fstat(fd_.get(), &opened) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace tessel::download
