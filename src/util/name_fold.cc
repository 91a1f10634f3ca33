#include "util/name_fold.h"

#include <algorithm>
#include <iterator>

#include "util/utf8.h"

namespace tessel::util {
namespace {

struct Decomposition {
  char32_t letter;
  char32_t base;
  char32_t first_mark;
  char32_t second_mark;
};

constexpr Decomposition kLatin[] = {
#include "util/latin_decompositions.inc"
};

// The next code point of `text` at `at`, and its length; a byte that does not start a UTF-8
// sequence is one code point of its own (above U+10FFFF, so it maps to nothing).
std::pair<char32_t, std::size_t> next_code_point(std::string_view text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || at + length > text.size() || !is_valid_utf8(text.substr(at, length))) {
    return {0x110000 + lead, 1};
  }
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return {value, length};
}

char32_t lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2)) {
    return c + 0x20;
  }
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  // Latin Extended-A pairs its capitals and small letters, the capital first.
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
  if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1) return c + 1;
  return c;
}

void append_folded(std::string& out, char32_t c) {
  const auto* found = std::lower_bound(
      std::begin(kLatin), std::end(kLatin), c,
      [](const Decomposition& row, char32_t letter) { return row.letter < letter; });
  if (found != std::end(kLatin) && found->letter == c) {
    append_utf8(out, lower(found->base));
    for (char32_t mark : {found->first_mark, found->second_mark}) {
      if (mark != 0) append_utf8(out, mark);
    }
    return;
  }
  append_utf8(out, lower(c));
}

}  // namespace

std::string fold_name(std::string_view name) {
  std::string folded;
  for (std::size_t at = 0; at < name.size();) {
    auto [c, length] = next_code_point(name, at);
    if (c > 0x10FFFF) {
      folded += name[at];
    } else {
      append_folded(folded, c);
    }
    at += length;
  }
  return folded;
}

}  // namespace tessel::util
