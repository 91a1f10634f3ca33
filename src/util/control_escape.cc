#include "util/control_escape.h"

#include <fmt/format.h>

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

}  // namespace

void append_escaped_controls(std::string& out, std::string_view text, ControlForm form) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
    bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c1) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned char>(text[++i]));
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
