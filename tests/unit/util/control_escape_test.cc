#include "util/control_escape.h"

#include <gtest/gtest.h>

namespace tessel::util {
namespace {

// The line and paragraph separators end a line for readers that split lines the Unicode way,
// and the bidirectional embeddings, overrides and isolates reorder what a reader sees after
// them: each is escaped as the C0 controls are, in both forms; their neighbours stay.
TEST(ControlEscape, EscapesUnicodeSeparatorsAndBidirectionalControls) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  const Case cases[] = {
      {"role\xE2\x80\xA8[INFO] forged", "role\\u{2028}[INFO] forged"},
      {"a\xE2\x80\xA9"
       "b",
       "a\\u{2029}b"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
       "\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
      {"exe\xE2\x80\xAEtxt.7z", "exe\\u{202e}txt.7z"},
      // Neighbours: U+2027, U+202F, U+2065, U+206A, an em dash, and a sequence cut short.
      {"\xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA \xE2\x80\x94",
       "\xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\xA5 \xE2\x81\xAA \xE2\x80\x94"},
      {"cut \xE2\x80", "cut \xE2\x80"},
      {"cut \xE2", "cut \xE2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_safe(c.text), c.escaped) << c.text;
    std::string short_form;
    append_escaped_controls(short_form, c.text, ControlForm::short_breaks);
    EXPECT_EQ(short_form, c.escaped) << c.text;
  }
}

}  // namespace
}  // namespace tessel::util
