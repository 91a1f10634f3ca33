/*
 * Converts a body's bytes to UTF-8, choosing the decoder from a byte-order mark, then the
 * Content-Type charset, then UTF-8 as the default. decode_body makes that choice, with charset_of
 * extracting the label, and decode_with runs the decoder the label maps to. Bad input never fails
 * the call; it shows up as U+FFFD in the text.
 */
#include "parser/text_decoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "util/ascii.h"
#include "util/utf8.h"

namespace tessel::parser {
namespace {

using util::append_utf8;
using util::kReplacement;

using util::equals_ignoring_case;
using util::trim;

// A parameter value, quoted or not; quotes and backslash escapes are removed.
std::string parameter_value(std::string_view raw) {
  // Only unquoted values are trimmed. A quoted one runs to its closing quote, or to the end if
  // there is none, and a backslash keeps the character after it, even a quote.
  if (raw.empty() || raw.front() != '"') return std::string(trim(raw));
  std::string value;
  for (std::size_t i = 1; i < raw.size() && raw[i] != '"'; ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value += raw[i];
  }
  return value;
}

// `lead` holds a high surrogate until the next unit arrives. D83D then DE00 gives 0x10000 + (0x3D
// << 10) + 0x200 = U+1F600.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  std::optional<char16_t> lead;
  auto unit_at = [&](std::size_t i) {
    auto b0 = static_cast<unsigned char>(bytes[i]);
    auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (b0 << 8) | b1 : (b1 << 8) | b0);
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t unit = unit_at(i);
    if (lead) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((*lead - 0xD800) << 10) + (unit - 0xDC00));
        lead.reset();
        continue;
      }
      // The waiting lead had no partner. The current unit is still handled below, as it may be an
      // ordinary character or start a new pair.
      out += kReplacement;
      lead.reset();
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += kReplacement;
    } else {
      append_utf8(out, unit);
    }
  }
  // A pending lead and an odd last byte together yield one U+FFFD, not two.
  if (lead || bytes.size() % 2 != 0) out += kReplacement;
  return out;
}

// ASCII stays as it is; 0x80 to 0xFF map to U+F780 to U+F7FF in the private use area.
std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    append_utf8(out, byte < 0x80 ? byte : 0xF780 + (byte - 0x80));
  }
  return out;
}

struct IconvCloser {
  void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};

// Each byte the converter rejects becomes one U+FFFD; a truncated sequence at the end, one more.
std::string decode_iconv(std::string_view iconv_name, std::string_view bytes) {
  // iconv_open needs a terminated string, which a string_view does not promise.
  iconv_t raw = iconv_open("UTF-8", std::string(iconv_name).c_str());
  // Checked before the unique_ptr takes over, so iconv_close is never called on the failure value.
  if (raw == reinterpret_cast<iconv_t>(-1)) return util::decode_utf8_lossy(bytes);
  std::unique_ptr<void, IconvCloser> converter(raw);
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  bool truncated = false;
  while (in_left > 0 && !truncated) {
    char* next = buffer;
    std::size_t room = sizeof buffer;
    std::size_t converted = iconv(raw, &in, &in_left, &next, &room);
    out.append(buffer, static_cast<std::size_t>(next - buffer));
    // E2BIG only means the buffer is full: its content is already appended, and the next round
    // continues with an empty one.
    if (converted != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    out += kReplacement;
    if (errno == EILSEQ) {
      // Skips a single byte and tries again from the next, so valid text after a bad byte is kept.
      ++in;
      --in_left;
    } else {
      truncated = true;
    }
  }
  char* next = buffer;
  std::size_t room = sizeof buffer;
  // A null input makes the converter write out what it still holds and return to its initial
  // state; without it the end of the text could be lost.
  iconv(raw, nullptr, nullptr, &next, &room);
  out.append(buffer, static_cast<std::size_t>(next - buffer));
  return out;
}

}  // namespace

std::optional<std::string> charset_of(std::string_view content_type) {
  auto semicolon = content_type.find(';');
  auto essence = trim(content_type.substr(0, semicolon));
  auto slash = essence.find('/');
  // Without both a type and a subtype, as in "text/" or "; charset=utf-8", the parameters are
  // ignored.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == essence.size()) {
    return std::nullopt;
  }
  // `semicolon` is relative to the shortened view, so it is searched again after each cut. The
  // first charset wins.
  while (semicolon != std::string_view::npos) {
    content_type.remove_prefix(semicolon + 1);
    semicolon = content_type.find(';');
    auto parameter = content_type.substr(0, semicolon);
    auto eq = parameter.find('=');
    if (eq == std::string_view::npos) continue;
    if (!equals_ignoring_case(trim(parameter.substr(0, eq)), "charset")) continue;
    // Taken from the rest of the header, not from `parameter`, because a quoted value may itself
    // contain a ";".
    auto raw = content_type.substr(eq + 1);
    if (!raw.starts_with('"')) raw = raw.substr(0, raw.find(';'));
    return parameter_value(raw);
  }
  return std::nullopt;
}

std::string decode_with(const Encoding& encoding, std::string_view bytes) {
  switch (encoding.decoder) {
    case Decoder::utf8:
      return util::decode_utf8_lossy(bytes);
    case Decoder::utf16le:
      return decode_utf16(bytes, false);
    case Decoder::utf16be:
      return decode_utf16(bytes, true);
    // Any non-empty body becomes a single U+FFFD, whatever its length.
    case Decoder::replacement:
      return bytes.empty() ? std::string() : std::string(kReplacement);
    case Decoder::user_defined:
      return decode_user_defined(bytes);
    case Decoder::iconv:
      return decode_iconv(encoding.iconv_name, bytes);
  }
  return util::decode_utf8_lossy(bytes);
}

std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return util::decode_utf8_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  const Encoding* encoding = nullptr;
  if (content_type) {
    if (auto charset = charset_of(*content_type)) encoding = encoding_for_label(*charset);
  }
  // Reached with no Content-Type, no charset in it, or a label that is not known.
  if (encoding == nullptr) return util::decode_utf8_lossy(bytes);
  return decode_with(*encoding, bytes);
}

}  // namespace tessel::parser
