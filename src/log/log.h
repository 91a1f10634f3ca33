// The process-wide log facility: records of a level and a target go, as one line each, to
// standard output and to the log file. Any thread may write; each output has its own lock so
// lines never interleave. Until `start` succeeds, records are dropped.
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace tessel::log {

inline constexpr std::string_view kMain = "tessel";
inline constexpr std::string_view kParser = "tessel::parser";
inline constexpr std::string_view kDownload = "tessel::download";
inline constexpr std::string_view kReport = "tessel::report";
inline constexpr std::string_view kUtil = "tessel::util";

// Most severe first; a minimum level lets through itself and everything above it.
enum class Level { error, warn, info, debug, trace };

// Files larger than this are deleted when the facility starts.
inline constexpr std::uintmax_t kMaxFileBytes = 40000;

struct Options {
  std::filesystem::path file;
  Level min_level = Level::info;
  bool to_stdout = true;
  // Standard error hears of the first record the file could not take, not of every one after.
  bool first_write_failure_only = false;
};

// Creates the file's folder, deletes an oversized file and opens it for appending. Replaces any
// facility started before.
Result<void> start(const Options& options);
// Flushes and closes the outputs; later records are dropped.
void stop();

bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message);
void flush();

template <typename... Args>
void record(Level level, std::string_view target, fmt::format_string<Args...> format,
            Args&&... args) {
  if (enabled(level)) write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::trace, target, format, std::forward<Args>(args)...);
}

}  // namespace tessel::log
