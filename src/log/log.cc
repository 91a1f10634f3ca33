#include "log/log.h"

#include <fcntl.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "log/line_format.h"
#include "util/mutex.h"
#include "util/unique_fd.h"

namespace tessel::log {
namespace {

Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return Level::trace;
    case spdlog::level::debug:
      return Level::debug;
    case spdlog::level::info:
      return Level::info;
    case spdlog::level::warn:
      return Level::warn;
    default:
      return Level::error;
  }
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::error:
      return spdlog::level::err;
    case Level::warn:
      return spdlog::level::warn;
    case Level::info:
      return spdlog::level::info;
    case Level::debug:
      return spdlog::level::debug;
    case Level::trace:
      return spdlog::level::trace;
  }
  return spdlog::level::info;
}

class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    std::string line;
    append_line(line, msg.time, from_spdlog(msg.level),
                std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                std::string_view(msg.payload.data(), msg.payload.size()));
    dest.append(line.data(), line.data() + line.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<LineFormatter>();
  }
};

struct Outputs {
  std::shared_ptr<spdlog::sinks::sink> console;
  std::shared_ptr<spdlog::sinks::sink> file;
};

// The facility is process-wide by design: every module writes through it.
util::SharedMutex outputs_mutex;
Outputs outputs GUARDED_BY(outputs_mutex);
std::atomic<int> min_level{static_cast<int>(-1)};  // -1: not started, everything dropped

std::atomic<bool> first_write_failure_only{false};
std::atomic<bool> write_failure_told{false};

void report_write_failure(const char* what) {
  if (write_failure_told.exchange(true) && first_write_failure_only.load()) return;
  std::fprintf(stderr, "log: failed to write a record to the log file: %s\n", what);
}

// Appends each record to the log file through the descriptor opened at start, so that the file
// written is the one checked there. One write per record keeps lines whole.
class FileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit FileSink(util::UniqueFd file) : file_(std::move(file)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    const char* at = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      auto written = ::write(file_.get(), at, left);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) spdlog::throw_spdlog_ex("cannot write the log file", errno);
      at += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  void flush_() override {}  // nothing is buffered

 private:
  util::UniqueFd file_;
};

struct OpenedFile {
  util::UniqueFd fd;
  bool replaced_link = false;
};

Error open_error(const char* what, int code) {
  return make_error(std::string(what) + ": " + std::generic_category().message(code));
}

// Opens the log file for appending without following a link at its name. A link found there is
// replaced by the file itself: the error report sends the file at this name, so a link left in
// place would send what it points at, and writing through it would change that.
Result<OpenedFile> open_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return make_error("failed to create log folder: " + ec.message());
  }
  // Not blocking: a FIFO at the name fails at once instead of waiting for a reader.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  OpenedFile opened{.fd = util::UniqueFd(::open(file.c_str(), kFlags, 0600))};
  int why = errno;
  struct stat info {};
  if (!opened.fd.valid() && ::lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (::unlink(file.c_str()) != 0) {
      return open_error("failed to remove a link at the log file's name", errno);
    }
    // Exclusive: a link planted again meanwhile fails the start rather than being followed.
    opened.fd.reset(::open(file.c_str(), kFlags | O_EXCL, 0600));
    why = errno;
    opened.replaced_link = true;
  }
  if (!opened.fd.valid()) return open_error("failed to open log file", why);
  if (::fstat(opened.fd.get(), &info) != 0) return open_error("failed to open log file", errno);
  if (!S_ISREG(info.st_mode))
    return make_error("failed to open log file: it is not a regular file");
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) {
    if (::unlink(file.c_str()) != 0)
      return open_error("failed to delete oversized log file", errno);
    opened.fd.reset(::open(file.c_str(), kFlags | O_EXCL, 0600));
    if (!opened.fd.valid()) return open_error("failed to open log file", errno);
  }
  // The log travels in error reports and may name the user's folders: only its owner reads it,
  // a file an earlier version made readable to others included.
  if (::fchmod(opened.fd.get(), 0600) != 0) return open_error("failed to protect log file", errno);
  return opened;
}

}  // namespace

Result<void> start(const Options& options) {
  auto opened = open_file(options.file);
  if (!opened) return opened.error();
  Outputs fresh;
  fresh.file = std::make_shared<FileSink>(std::move(opened->fd));
  fresh.file->set_formatter(std::make_unique<LineFormatter>());
  if (options.to_stdout) {
    fresh.console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    fresh.console->set_formatter(std::make_unique<LineFormatter>());
  }
  {
    util::WriterLock lock(outputs_mutex);
    outputs = std::move(fresh);
    min_level.store(static_cast<int>(options.min_level));
    first_write_failure_only.store(options.first_write_failure_only);
    write_failure_told.store(false);
  }
  if (opened->replaced_link) {
    warn(kMain, "a symbolic link at the log file's name was replaced by the log file");
  }
  return {};
}

void stop() {
  util::WriterLock lock(outputs_mutex);
  min_level.store(-1);
  if (outputs.file) outputs.file->flush();
  if (outputs.console) outputs.console->flush();
  outputs = {};
}

bool enabled(Level level) {
  return static_cast<int>(level) <= min_level.load();
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()),
                               to_spdlog(level),
                               spdlog::string_view_t(message.data(), message.size()));
  util::ReaderLock lock(outputs_mutex);
  if (outputs.console) {
    try {
      outputs.console->log(msg);
    } catch (const std::exception&) {
      // Standard output may be closed; the file still gets the record.
    }
  }
  if (outputs.file) {
    try {
      outputs.file->log(msg);
      outputs.file->flush();
    } catch (const std::exception& e) {
      report_write_failure(e.what());
    }
  }
}

void flush() {
  util::ReaderLock lock(outputs_mutex);
  if (outputs.console) outputs.console->flush();
  if (outputs.file) outputs.file->flush();
}

}  // namespace tessel::log
