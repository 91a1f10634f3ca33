/*
 * Checks how append_line turns a time, level, target and message into one line of text. The cases
 * compare whole lines, so brackets, order, spacing and the closing newline are all fixed by them.
 */
#include "log/line_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tessel::log {
namespace {

using namespace std::chrono;
using namespace std::string_view_literals;

// 2024-07-31 08:15:02 UTC.
const system_clock::time_point kQuitTime = sys_days{2024y / 7 / 31} + 8h + 15min + 2s;

TEST(LineFormat, WritesUtcDateTimeLevelTargetAndMessage) {
  struct Case {
    system_clock::time_point time;
    Level level;
    std::string_view target;
    std::string_view message;
    std::string_view line;
  };
  // The 999 ms are cut off, not rounded up: 03:04:05.999 is written as 03:04:05. An empty message
  // still leaves the space after the target.
  const Case cases[] = {
      {kQuitTime, Level::info, kMain, "quit app",
       "[2024-07-31][08:15:02][INFO][tessel] quit app\n"},
      {sys_days{2025y / 1 / 2} + 3h + 4min + 5s + 999ms, Level::error, kDownload, "boom",
       "[2025-01-02][03:04:05][ERROR][tessel::download] boom\n"},
      {sys_days{2025y / 12 / 31} + 23h + 59min + 59s, Level::warn, kParser, "",
       "[2025-12-31][23:59:59][WARN][tessel::parser] \n"},
      {kQuitTime, Level::debug, "hyper::client", "a\nb",
       "[2024-07-31][08:15:02][DEBUG][hyper::client] a\\nb\n"},
      {kQuitTime, Level::trace, kUtil, "t", "[2024-07-31][08:15:02][TRACE][tessel::util] t\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    append_line(line, c.time, c.level, c.target, c.message);
    EXPECT_EQ(line, c.line);
  }
}

// A value holding line breaks or other control characters cannot start a line of its own.
TEST(LineFormat, EscapesControlCharacters) {
  struct Case {
    std::string_view target;
    std::string_view message;
    std::string_view line;
  };
  // The sv suffix keeps the text after the NUL, where a plain literal would end. U+0085, U+2028
  // and U+202E are escaped although they take several bytes in UTF-8, while the no-break space
  // U+00A0 and the letter U+00E9 pass unchanged.
  const Case cases[] = {
      {kMain, "role engine\n[2024-07-31][08:15:03][INFO][tessel] forged",
       "[INFO][tessel] role engine\\n[2024-07-31][08:15:03][INFO][tessel] forged\n"},
      {kMain, "cr\rtab\tnul\0esc\x1b del\x7f"sv,
       "[INFO][tessel] cr\\rtab\\tnul\\u{0}esc\\u{1b} del\\u{7f}\n"},
      {kMain, "next line \xC2\x85 kept \xC2\xA0 \xC3\xA9",
       "[INFO][tessel] next line \\u{85} kept \xC2\xA0 \xC3\xA9\n"},
      {"glib\ndomain", "m", "[INFO][glib\\ndomain] m\n"},
      {kMain, "role engine\xE2\x80\xA8[INFO][tessel] forged \xE2\x80\xAEtxt.7z",
       "[INFO][tessel] role engine\\u{2028}[INFO][tessel] forged \\u{202e}txt.7z\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    append_line(line, kQuitTime, Level::info, c.target, c.message);
    EXPECT_EQ(line, "[2024-07-31][08:15:02]" + std::string(c.line));
  }
}

TEST(LineFormat, IgnoresTheLocalTimeZone) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved_value = saved != nullptr ? saved : "";
  setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14: the local date is a day ahead
  tzset();
  std::string line;
  // A line built from local time would read 22:15:02 here instead of 08:15:02.
  append_line(line, kQuitTime, Level::info, kMain, "quit app");
  // The zone belongs to the whole process, so it is put back before the check; a variable that was
  // unset is removed again, not left empty.
  if (saved != nullptr) {
    setenv("TZ", saved_value.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(line, "[2024-07-31][08:15:02][INFO][tessel] quit app\n");
}

}  // namespace
}  // namespace tessel::log
