#include "util/quoted.h"

#include <gtest/gtest.h>

namespace tessel::util {
namespace {

// A quoted name (a role, an archive's entry) reaches a terminal or a log reader as it stands:
// it escapes what the log escapes, the Unicode separators and bidirectional controls included.
TEST(Quoted, EscapesWhatTheLogEscapes) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  const Case cases[] = {
      {"engine", "\"engine\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"l\nr\rt\tn", "\"l\\nr\\rt\\tn\""},
      {"esc\x1b del\x7f", "\"esc\\u{1b} del\\u{7f}\""},
      {"csi \xC2\x9B", "\"csi \\u{9b}\""},
      {"exe\xE2\x80\xAEtxt.7z", "\"exe\\u{202e}txt.7z\""},
      {"a\xE2\x80\xA8"
       "b\xE2\x81\xA6",
       "\"a\\u{2028}b\\u{2066}\""},
      {"caf\xC3\xA9 \xE2\x80\x94", "\"caf\xC3\xA9 \xE2\x80\x94\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace tessel::util
