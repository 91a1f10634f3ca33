// The text encodings a feed may be served in, looked up by the labels browsers accept in a
// Content-Type charset. Constant tables; any thread.
#pragma once

#include <string_view>

namespace tessel::parser {

enum class Decoder { utf8, utf16le, utf16be, replacement, user_defined, iconv };

struct Encoding {
  std::string_view name;  // canonical lower-case name, e.g. "windows-1252"
  Decoder decoder;
  std::string_view iconv_name;  // for Decoder::iconv
};

// The encoding for `label` (ASCII whitespace around it ignored, any ASCII case), or nullptr for a
// label no browser knows.
const Encoding* encoding_for_label(std::string_view label);

}  // namespace tessel::parser
