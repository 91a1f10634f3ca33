#include "log/log.h"

#include <fcntl.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "log/line_format.h"
#include "util/mutex.h"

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

void report_write_failure(const char* what) {
  std::fprintf(stderr, "log: failed to write a record to the log file: %s\n", what);
}

Result<void> prepare_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return make_error("failed to create log folder: " + ec.message());
  }
  auto size = std::filesystem::file_size(file, ec);
  if (!ec && size > kMaxFileBytes) {
    std::filesystem::remove(file, ec);
    if (ec) return make_error("failed to delete oversized log file: " + ec.message());
  }
  // The log travels in error reports and may name the user's folders: only its owner reads it,
  // a file an earlier version made readable to others included.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0)
    return make_error("failed to open log file: " + std::generic_category().message(errno));
  int changed = ::fchmod(fd, 0600);
  int why = errno;
  ::close(fd);
  if (changed != 0)
    return make_error("failed to protect log file: " + std::generic_category().message(why));
  return {};
}

}  // namespace

Result<void> start(const Options& options) {
  if (auto prepared = prepare_file(options.file); !prepared) return prepared;
  Outputs fresh;
  try {
    fresh.file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(options.file.string(), false);
  } catch (const std::exception& e) {
    return make_error(std::string("failed to open log file: ") + e.what());
  }
  fresh.file->set_formatter(std::make_unique<LineFormatter>());
  if (options.to_stdout) {
    fresh.console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    fresh.console->set_formatter(std::make_unique<LineFormatter>());
  }
  util::WriterLock lock(outputs_mutex);
  outputs = std::move(fresh);
  min_level.store(static_cast<int>(options.min_level));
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
