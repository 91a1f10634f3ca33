/*
 * Walks byte strings one UTF-8 sequence at a time. sequence_length alone decides what is well
 * formed, and both the check and the lossy decoder advance by its answer, so they agree on every
 * input. The check stops at the first ill-formed sequence, where the decoder writes U+FFFD and
 * carries on. append_utf8 goes the other way, from code point to bytes.
 */
#include "util/utf8.h"

#include <cstdint>

namespace tessel::util {
namespace {

// Length of the well-formed sequence at `pos`, or 0 with `bad` set to the length of the maximal
// ill-formed subpart that one U+FFFD replaces.
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& bad) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t lead = byte(pos);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // These four leads narrow the first continuation byte only: below A0 after E0 or below 90
    // after F0 is an overlong form, above 9F after ED a surrogate, above 8F after F4 past
    // U+10FFFF.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= s.size()) return 0;
    std::uint8_t b = byte(pos + i);
    if (b < lower || b > upper) return 0;
    lower = 0x80;
    upper = 0xBF;
    // E2 82 41 fails at 41 with `bad` at 2, so one U+FFFD replaces E2 82 and 41 is read again as a
    // lead.
    bad = i + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0, bad = 0; pos < bytes.size();) {
    std::size_t length = sequence_length(bytes, pos, bad);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0, bad = 0; pos < bytes.size();) {
    std::size_t length = sequence_length(bytes, pos, bad);
    if (length == 0) {
      out += kReplacement;
      // `bad` is at least 1, so the loop ends on any input.
      pos += bad;
    } else {
      out.append(bytes.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    out += kReplacement;
  } else if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace tessel::util
