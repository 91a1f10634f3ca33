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

// Appends `text` to `out` with the C0 controls, DEL, the C1 controls (U+0080 to U+009F), the line
// and paragraph separators (U+2028, U+2029) and the bidirectional embeddings, overrides and
// isolates (U+202A to U+202E, U+2066 to U+2069) escaped.
void append_escaped_controls(std::string& out, std::string_view text, ControlForm form);

// `text` with every control character (C0, DEL and, in UTF-8, C1, the Unicode separators and the
// bidirectional controls) written as "\u{..}": what a feed or a server chose cannot move the
// cursor, colour the terminal, reorder what follows or start a line of its own.
std::string terminal_safe(std::string_view text);

}  // namespace tessel::util
