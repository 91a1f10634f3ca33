/*
 * Looks up one string in a property list, choosing the reader by the document's first bytes. XML
 * is searched as text for the key element and the string element right after it, whose entities
 * are then decoded. The binary form goes through BinaryPlist, which takes its layout from the
 * trailer, follows references through the offset table and checks positions against the document's
 * size before reading. What cannot be followed ends as an absent value, with no reason given.
 */
#include "install/info_plist.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "util/utf8.h"

namespace tessel::install {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

// XML's five entities and numeric references; anything else is left as it stands.
std::string xml_text(std::string_view raw) {
  std::string out;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    out += raw.substr(0, amp);
    if (amp == std::string_view::npos) break;
    raw.remove_prefix(amp);
    auto semi = raw.find(';');
    // Empty when no semicolon follows, which matches nothing below and so leaves the ampersand as
    // text.
    auto entity = raw.substr(0, semi == std::string_view::npos ? 0 : semi + 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool done = false;
    for (auto [name, c] : kNamed) {
      if (entity == name) {
        // Decoded text goes straight to `out` and is not scanned again, so "&amp;lt;" gives "&lt;"
        // and not "<".
        out += c;
        done = true;
      }
    }
    if (!done && entity.starts_with("&#") && entity.size() > 3) {
      bool hex = entity[2] == 'x';
      // Cuts off the "&#" or "&#x" in front and the semicolon behind: "&#x41;" has six characters,
      // so two are taken from position 3, giving "41", the letter A.
      auto digits = entity.substr(hex ? 3 : 2, entity.size() - (hex ? 4 : 3));
      std::uint32_t value = 0;
      auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
      // The digits must be used up to the last one and fit 32 bits; "&#6a;" fails here and stays
      // as it is.
      if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
        util::append_utf8(out, static_cast<char32_t>(value));
        done = true;
      }
    }
    if (!done) {
      out += '&';
      // Only the ampersand is used up, so the text behind it is still searched: in "a & b &lt; c"
      // the first one stays and the later entity is decoded. Taking at least one character also
      // keeps the loop moving.
      entity = raw.substr(0, 1);
    }
    raw.remove_prefix(entity.size());
  }
  return out;
}

std::optional<std::string> xml_string(std::string_view document, std::string_view key) {
  auto at = document.find("<key>" + std::string(key) + "</key>");
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = document.substr(at);
  rest.remove_prefix(rest.find("</key>") + 6);
  auto open = rest.find_first_not_of(" \t\r\n");
  // Only white space may stand between the key and its string, so a value of another type is not
  // skipped in search of a later string.
  if (open == std::string_view::npos || !rest.substr(open).starts_with("<string>")) {
    return std::nullopt;
  }
  rest.remove_prefix(open + 8);
  auto close = rest.find("</string>");
  if (close == std::string_view::npos) return std::nullopt;
  return xml_text(rest.substr(0, close));
}

// A binary property list: big-endian integers, an offset table, objects with a marker byte.
class BinaryPlist {
 public:
  // Keeps a view, so the document must outlive this object. If it is too short to hold magic and
  // trailer, the sizes stay 0 and top_string gives nothing. Otherwise the trailer reads below lie
  // within the last 32 bytes, which is why their results are used unchecked.
  explicit BinaryPlist(std::string_view bytes) : bytes_(bytes) {
    if (bytes_.size() < kBinaryMagic.size() + kTrailerSize) return;
    auto trailer = bytes_.size() - kTrailerSize;
    offset_size_ = *byte(trailer + 6);
    ref_size_ = *byte(trailer + 7);
    objects_ = *integer(trailer + 8, 8);
    top_ = *integer(trailer + 16, 8);
    table_ = *integer(trailer + 24, 8);
  }

  std::optional<std::string> top_string(std::string_view key) const {
    if (offset_size_ == 0 || ref_size_ == 0 || offset_size_ > 8 || ref_size_ > 8) {
      return std::nullopt;
    }
    auto dict = object_at(top_);
    // An offset outside the document reads as marker 0 here, which is no dictionary; past this
    // test, length may read the marker.
    if (!dict || (byte(*dict).value_or(0) >> 4) != 0xD) return std::nullopt;
    auto [count, first] = length(*dict);
    if (!count) return std::nullopt;
    for (std::uint64_t i = 0; i < *count; ++i) {
      // All key references come first, then all value references in the same order. With three
      // pairs, one-byte references and `first` at 100, the second key is at 101 and its value at
      // 104. An overlong count ends at the latest when the key references leave the document.
      auto key_ref = integer(first + i * ref_size_, ref_size_);
      auto value_ref = integer(first + (*count + i) * ref_size_, ref_size_);
      if (!key_ref || !value_ref) return std::nullopt;
      if (string_of(*key_ref) == key) return string_of(*value_ref);
    }
    return std::nullopt;
  }

 private:
  std::optional<std::uint64_t> byte(std::uint64_t at) const {
    if (at >= bytes_.size()) return std::nullopt;
    return static_cast<unsigned char>(bytes_[at]);
  }
  std::optional<std::uint64_t> integer(std::uint64_t at, std::uint64_t size) const {
    // `at` is tested first so that the subtraction cannot wrap, as a sum of `at` and `size` could.
    if (size > 8 || at > bytes_.size() || size > bytes_.size() - at) return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < size; ++i) value = (value << 8) | *byte(at + i);
    return value;
  }
  // Turns an object's number into its position by way of the offset table. The position itself is
  // not checked here, so callers test it with byte().
  std::optional<std::uint64_t> object_at(std::uint64_t ref) const {
    if (ref >= objects_) return std::nullopt;
    return integer(table_ + ref * offset_size_, offset_size_);
  }
  // An object's count (its marker's low half, or the integer after it) and where its data starts.
  std::pair<std::optional<std::uint64_t>, std::uint64_t> length(std::uint64_t at) const {
    // Needs a position where a byte exists; both callers have made sure of that.
    auto low = *byte(at) & 0xF;
    if (low != 0xF) return {low, at + 1};
    auto marker = byte(at + 1);
    if (!marker || (*marker >> 4) != 0x1) return {std::nullopt, 0};
    // The low half is a power of two: after 5F, the bytes 10 14 mean a one-byte count of 20, with
    // the data starting three bytes after the object's marker. A count wider than eight bytes is
    // turned down by integer().
    auto size = std::uint64_t{1} << (*marker & 0xF);
    return {integer(at + 2, size), at + 2 + size};
  }
  std::optional<std::string> string_of(std::uint64_t ref) const {
    auto at = object_at(ref);
    if (!at || !byte(*at)) return std::nullopt;
    auto type = *byte(*at) >> 4;
    auto [count, first] = length(*at);
    if (!count || (type != 0x5 && type != 0x6)) return std::nullopt;
    // For type 6 the count is in UTF-16 units of two bytes each; for type 5 it is in bytes.
    auto size = type == 0x5 ? *count : *count * 2;
    if (first > bytes_.size() || size > bytes_.size() - first) return std::nullopt;
    if (type == 0x5) return std::string(bytes_.substr(first, size));
    std::string out;
    for (std::uint64_t i = 0; i < size; i += 2) {
      auto unit = static_cast<char32_t>(*integer(first + i, 2));
      // At the last unit 0 stands in for the next one, which can't pass for the second half of a
      // pair.
      auto next = i + 2 < size ? static_cast<char32_t>(*integer(first + i + 2, 2)) : 0;
      if (unit >= 0xD800 && unit < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
        // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
        // step of `i` then passes over the second half.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        i += 2;
      }
      util::append_utf8(out, unit);
    }
    return out;
  }

  std::string_view bytes_;
  std::uint64_t offset_size_ = 0;
  std::uint64_t ref_size_ = 0;
  std::uint64_t objects_ = 0;
  std::uint64_t top_ = 0;
  std::uint64_t table_ = 0;
};

}  // namespace

std::optional<std::string> plist_string(std::string_view document, std::string_view key) {
  if (document.starts_with(kBinaryMagic)) return BinaryPlist(document).top_string(key);
  return xml_string(document, key);
}

std::optional<std::string> bundle_plist_string(const std::filesystem::path& bundle,
                                               std::string_view key) {
  constexpr std::uintmax_t kLargestPlist = 4 * 1024 * 1024;
  auto plist = bundle / "Contents" / "Info.plist";
  std::error_code ec;
  // symlink_status does not follow a link at the plist's own name, so a linked Info.plist counts
  // as absent.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(plist, ec))) {
    return std::nullopt;
  }
  auto size = std::filesystem::file_size(plist, ec);
  // Tested before reading, so an oversized file is not loaded; exactly 4 MiB still passes.
  if (ec || size > kLargestPlist) return std::nullopt;
  std::ifstream in(plist, std::ios::binary);
  // If the file could not be opened, this is empty and the lookup finds no key.
  std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return plist_string(document, key);
}

}  // namespace tessel::install
