/*
 * Checks that decode_body turns response bytes into UTF-8 text. A byte order mark decides the
 * encoding first, then the charset of the content type, and UTF-8 is used when neither gives a
 * known one. Malformed input does not make decoding fail: it yields U+FFFD and the readable text
 * around it is kept. The last test goes below decode_body and calls encoding_for_label and
 * decode_with directly.
 */
#include "parser/text_decoding.h"

#include <gtest/gtest.h>

#include <optional>

namespace tessel::parser {
namespace {

TEST(TextDecoding, PicksTheEncodingByMarkThenCharsetThenUtf8) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> content_type;
    std::string text;
  };
  // Labels follow web practice: latin1 means windows-1252, so byte 0x80 becomes the euro sign,
  // gb2312 is read as GBK, and plain utf-16 is little-endian. iso-2022-kr gives a single U+FFFD
  // for the whole body. Marks are removed from the text. UTF-16 inputs pass an explicit length
  // because a string built from the bare literal would end at the first zero byte.
  const Case cases[] = {
      {"no header", "caf\xC3\xA9", std::nullopt, "café"},
      {"no charset", "caf\xC3\xA9", "text/yaml", "café"},
      {"latin1 label means windows-1252", "caf\xE9 \x80", "text/yaml; charset=ISO-8859-1",
       "café €"},
      {"label case and quotes", "caf\xE9", "text/yaml;CHARSET=\"Latin1\"", "café"},
      {"label with spaces", "caf\xE9", "text/yaml; charset= latin1 ", "café"},
      {"unknown label", "caf\xC3\xA9", "text/yaml; charset=klingon", "café"},
      {"unreadable type", "caf\xC3\xA9", "latin1", "café"},
      {"utf-8 mark beats charset",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "text/yaml; charset=latin1", "café"},
      {"utf-16le mark",
       std::string("\xFF\xFE"
                   "a\0\xE9\0",
                   6),
       "text/yaml; charset=utf-8", "aé"},
      {"utf-16be mark", std::string("\xFE\xFF\0a\0\xE9", 6), std::nullopt, "aé"},
      {"utf-16 label", std::string("a\0b\0", 4), "text/plain; charset=utf-16", "ab"},
      {"koi8-r", "\xF0\xD2\xC9", "text/plain; charset=koi8-r", "При"},
      {"shift_jis", "\x93\xFA\x96\x7B", "text/plain; charset=shift_jis", "日本"},
      {"gbk", "\xD6\xD0\xCE\xC4", "text/plain; charset=gb2312", "中文"},
      {"replacement", "anything", "text/plain; charset=iso-2022-kr", "\uFFFD"},
      {"x-user-defined", "a\x80", "text/plain; charset=x-user-defined", "a\uF780"},
  };
  for (const auto& c : cases) {
    // The view points into the table row, which outlives the call. An empty optional stands for a
    // response without the header.
    std::optional<std::string_view> type;
    if (c.content_type) type = *c.content_type;
    EXPECT_EQ(decode_body(c.bytes, type), c.text) << c.name;
  }
}

TEST(TextDecoding, ReplacesMalformedInputWithReplacementCharacters) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> content_type;
    std::string text;
  };
  // The number of U+FFFD matters. E2 82 is a valid start cut short, so it gives one. C0 can never
  // begin a sequence, so C0 and AF give one each. ED may not be followed by A0, so all three bytes
  // are replaced separately. A leftover byte in UTF-16 gives one more.
  const Case cases[] = {
      {"stray continuation",
       "a\x80"
       "b",
       std::nullopt, "a\uFFFDb"},
      {"truncated sequence is one", "a\xE2\x82", std::nullopt, "a\uFFFD"},
      {"overlong", "\xC0\xAF", std::nullopt, "\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", std::nullopt, "\uFFFD\uFFFD\uFFFD"},
      {"lone utf-16 surrogate",
       std::string("\xFF\xFE\x00\xD8"
                   "a\0",
                   6),
       std::nullopt, "\uFFFDa"},
      {"odd utf-16 length", std::string("\xFE\xFF\0a\0", 5), std::nullopt, "a\uFFFD"},
      {"bad shift_jis byte",
       "a\xA0"
       "b",
       "text/plain; charset=sjis", "a\uFFFDb"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> type;
    if (c.content_type) type = *c.content_type;
    EXPECT_EQ(decode_body(c.bytes, type), c.text) << c.name;
  }
}

TEST(TextDecoding, EveryLegacyEncodingHasAWorkingConverter) {
  for (std::string_view label :
       {"ibm866",       "iso-8859-2",   "iso-8859-3",     "iso-8859-4",   "iso-8859-5",
        "iso-8859-6",   "iso-8859-7",   "iso-8859-8",     "iso-8859-8-i", "iso-8859-10",
        "iso-8859-13",  "iso-8859-14",  "iso-8859-15",    "iso-8859-16",  "koi8-r",
        "koi8-u",       "macintosh",    "windows-874",    "windows-1250", "windows-1251",
        "windows-1252", "windows-1253", "windows-1254",   "windows-1255", "windows-1256",
        "windows-1257", "windows-1258", "x-mac-cyrillic", "gbk",          "gb18030",
        "big5",         "euc-jp",       "iso-2022-jp",    "shift_jis",    "euc-kr"}) {
    const Encoding* encoding = encoding_for_label(label);
    // A null pointer means the label is unknown, and the test has to stop before the dereference
    // below.
    ASSERT_NE(encoding, nullptr) << label;
    EXPECT_EQ(encoding->name, label == "iso-8859-8-i" ? "iso-8859-8-i" : label);
    // ASCII reads the same in all the listed encodings, so one text serves the whole list. It
    // shows that a converter runs, not that its non-ASCII table is right.
    EXPECT_EQ(decode_with(*encoding, "version: 1"), "version: 1") << label;
  }
}

}  // namespace
}  // namespace tessel::parser
