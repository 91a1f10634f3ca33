/*
 * Compresses a file by streaming it through zlib in 64 KiB reads, so only the compressed result is
 * held whole in memory. The read that returns 0 is also passed on, as the call that finishes the
 * stream, so an empty file still yields a complete gzip member. A failed read or deflate discards
 * what was gathered so far.
 */
#include "util/gzip.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "util/os_error.h"
#include "util/unique_fd.h"

namespace tessel::util {
namespace {

constexpr int kLevel = 6;
// 15 window bits plus 16: zlib writes a gzip header (modification time 0, no name) and trailer.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemLevel = 8;

class Deflater {
 public:
  Deflater() {
    ok_ = ::deflateInit2(&stream_, kLevel, Z_DEFLATED, kGzipWindowBits, kMemLevel,
                         Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    // Only a stream that deflateInit2 set up has anything to release.
    if (ok_) ::deflateEnd(&stream_);
  }
  // zlib's internal state points back at its z_stream, so the object must stay where it was built.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool ok() const { return ok_; }

  // Compresses `input` onto `out`; `finish` ends the member.
  bool feed(const char* input, std::size_t size, bool finish, std::string& out) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
    stream_.avail_in = static_cast<uInt>(size);
    unsigned char buffer[16384];
    int status = Z_OK;
    // A full buffer may mean more output is waiting, so deflate runs again until it leaves room;
    // when finishing, until the trailer is out. Z_BUF_ERROR is harmless here: it only says that no
    // progress was possible.
    do {
      stream_.next_out = buffer;
      stream_.avail_out = sizeof buffer;
      status = ::deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
      if (status == Z_STREAM_ERROR) return false;
      out.append(reinterpret_cast<char*>(buffer), sizeof buffer - stream_.avail_out);
    } while (stream_.avail_out == 0 || (finish && status != Z_STREAM_END));
    return true;
  }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

}  // namespace

Result<std::string> compress_file_to_bytes(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno_error(errno);
  Deflater deflater;
  if (!deflater.ok()) return make_error("failed to start gzip compression");
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_error(errno);
    if (!deflater.feed(buffer, static_cast<std::size_t>(n), n == 0, out)) {
      return make_error("gzip compression failed");
    }
    if (n == 0) return out;
  }
}

}  // namespace tessel::util
