// Control characters written as visible escapes, so that text from outside (a feed's role, a
// server's message) can neither end a line and start a forged one nor drive a terminal. Pure.
#pragma once

#include <string>
#include <string_view>

namespace tessel::util {

enum class ControlForm {
  short_breaks,  // "\n", "\r", "\t" for the line breaks and tab; "\u{..}" for the rest
  code_points,   // "\u{..}" for every control character
};

// Appends `text` to `out` with the C0 controls, DEL and the C1 controls (U+0080 to U+009F)
// escaped.
void append_escaped_controls(std::string& out, std::string_view text, ControlForm form);

}  // namespace tessel::util
