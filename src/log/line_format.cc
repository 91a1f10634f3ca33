#include "log/line_format.h"

#include <ctime>

#include "util/control_escape.h"

namespace tessel::log {
namespace {

// Control characters are written as escapes, so that no value in a record (a role, an address,
// a message from the page) can end the line and start a forged one.
void append_escaped(std::string& out, std::string_view text) {
  util::append_escaped_controls(out, text, util::ControlForm::short_breaks);
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error:
      return "ERROR";
    case Level::warn:
      return "WARN";
    case Level::info:
      return "INFO";
    case Level::debug:
      return "DEBUG";
    case Level::trace:
      return "TRACE";
  }
  return "INFO";
}

void append_line(std::string& out, std::chrono::system_clock::time_point time, Level level,
                 std::string_view target, std::string_view message) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  fmt::format_to(std::back_inserter(out), "[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][",
                 utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                 utc.tm_sec, level_name(level));
  append_escaped(out, target);
  out += "] ";
  append_escaped(out, message);
  out += '\n';
}

}  // namespace tessel::log
