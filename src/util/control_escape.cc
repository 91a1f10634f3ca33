#include "util/control_escape.h"

#include <fmt/format.h>

#include <cstdint>
#include <iterator>

namespace tessel::util {
namespace {

std::string_view short_form(unsigned char c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

// The code point of the line or paragraph separator (U+2028, U+2029) or of a bidirectional
// embedding, override (U+202A to U+202E) or isolate (U+2066 to U+2069) that `text` starts with,
// else 0. The separators end a line for readers that split lines the Unicode way; the others
// reorder what a reader sees after them.
char32_t unicode_control_at(std::string_view text) {
  if (text.size() < 3 || static_cast<unsigned char>(text[0]) != 0xE2) return 0;
  auto second = static_cast<unsigned char>(text[1]);
  auto third = static_cast<unsigned char>(text[2]);
  if ((second == 0x80 && third >= 0xA8 && third <= 0xAE) ||
      (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
    return 0x2000 + ((second & 0x3F) << 6) + (third & 0x3F);
  }
  return 0;
}

}  // namespace

void append_escaped_controls(std::string& out, std::string_view text, ControlForm form) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
    bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c1) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned char>(text[++i]));
    } else if (auto code = unicode_control_at(text.substr(i)); code != 0) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(code));
      i += 2;
    } else if (auto brief = short_form(c); form == ControlForm::short_breaks && !brief.empty()) {
      out += brief;
    } else if (c < 0x20 || c == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string terminal_safe(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  append_escaped_controls(safe, text, ControlForm::code_points);
  return safe;
}

}  // namespace tessel::util
