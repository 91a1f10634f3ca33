/*
 * Runs read_feed on small YAML texts and checks either the Config it builds or the message it
 * fails with. The cases sit in tables, and a row's name or value is streamed into assertions so
 * that a failure can be traced to its row. Several expected messages hold exact line and column
 * numbers, so the helpers that build texts also fix where an entry lands: changing their
 * indentation or line count shifts those numbers. The key `componments` is required in exactly
 * this spelling.
 */
#include "parser/feed_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace tessel::parser {
namespace {

using ::testing::HasSubstr;

// The keys `path`, `extra`, `releaseNotes` and `releaseDate` are unknown to the reader. Two of
// them hold nested lists and mappings, so skipping has to pass over a whole subtree and not just
// one scalar.
constexpr const char* kFeed = R"(version: 3.2.0
files:
  - url: Product-3.2.0-mac.zip
    sha512: SHA-TEXT
    size: 84215040
    path: ignored
  - url: second.zip
    sha512: other
    size: 1
componments:
  - role: engine
    version: 3.2.0
    url: /components/engine-3.2.0.7z
    md5: 0f343b0931126a20f133d67c2b018a3b
    size: 20971520
    extra: {deep: [1, {x: y}]}
  - role: codecs
    version: 1.4.7
    url: https://cdn.host.example/codecs-1.4.7.7z
    md5: ""
    size: 5242880
releaseNotes: ignored by the reader
releaseDate: {a: [b, c]}
)";

TEST(FeedReader, ReadsTheExampleFeedSkippingUnknownKeys) {
  auto config = read_feed(kFeed);
  // ASSERT stops the test here on failure, because the config is dereferenced below and holds a
  // value only when the read succeeded.
  ASSERT_TRUE(config) << config.message();
  // The inner braces fill fields by position: url, sha512, size for a file and role, version, url,
  // md5, size for a component. The site-relative url stays as written, and a quoted empty md5
  // counts as present.
  Config expected{
      .version = "3.2.0",
      .files = {{"Product-3.2.0-mac.zip", "SHA-TEXT", 84215040}, {"second.zip", "other", 1}},
      .componments = {
          {"engine", "3.2.0", "/components/engine-3.2.0.7z", "0f343b0931126a20f133d67c2b018a3b",
           20971520},
          {"codecs", "1.4.7", "https://cdn.host.example/codecs-1.4.7.7z", "", 5242880}}};
  EXPECT_EQ(*config, expected);
}

std::string component_feed(const std::string& component_lines) {
  return "version: 1\nfiles: []\ncomponments:\n  - " + component_lines;
}

TEST(FeedReader, KeepsTextsAsWritten) {
  struct Case {
    std::string yaml_value;
    std::string text;
  };
  // A plain scalar is not resolved to a YAML type: 2.10 would become 2.1 as a number, and `~` or
  // `null` would lose their text. Quotes, escapes and trailing comments are still handled as YAML
  // syntax, so `NULL # note` gives NULL, and a tag such as `!!int` does not alter the text.
  const Case cases[] = {
      {"2.10", "2.10"},     {"3", "3"},       {"0x1F", "0x1F"},        {"true", "true"},
      {"~", "~"},           {"null", "null"}, {"NULL # note", "NULL"}, {"", ""},
      {"'null'", "null"},   {"\"\"", ""},     {"1e3", "1e3"},          {"\"a\\tb\"", "a\tb"},
      {"\"\\u00e9\"", "é"}, {"!!int 7", "7"},
  };
  for (const auto& c : cases) {
    auto config = read_feed(component_feed("role: r\n    version: " + c.yaml_value +
                                           "\n    url: u\n    md5: m\n    size: 1\n"));
    ASSERT_TRUE(config) << c.yaml_value << ": " << config.message();
    EXPECT_EQ(config->componments.at(0).version, c.text) << c.yaml_value;
  }
}

TEST(FeedReader, ReadsSizesAsUnsigned64BitIntegersOnly) {
  struct Case {
    std::string yaml_value;
    std::optional<std::uint64_t> size;
  };
  // Accepted forms are decimal with an optional plus sign, lowercase `0x` and lowercase `0o`. One
  // prefix is taken off and the rest must be digits of that base, so `0x0b101` is the hex number
  // 45313 while `0x0x10` fails on its second x. The largest value is 2^64 - 1; one more is refused
  // and does not wrap to 0. Quoting turns a number into text, so `'5'` is refused.
  const Case cases[] = {
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"+5", 5},
      {"0x10", 16},
      {"0xfF", 255},
      {"0o17", 15},
      {"0x0b101", 0x0b101},
      {"0b101", std::nullopt},
      {"0x0x10", std::nullopt},
      {"0x0o7", std::nullopt},
      {"0o0x7", std::nullopt},
      {"+0x10", std::nullopt},
      {"0x", std::nullopt},
      {"0o8", std::nullopt},
      {"0X10", std::nullopt},
      {"1_000", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"ten", std::nullopt},
      {"'5'", std::nullopt},
      {"", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) {
    auto config =
        read_feed(component_feed("role: r\n    version: v\n    url: u\n    md5: m\n"
                                 "    size: " +
                                 c.yaml_value + "\n"));
    // This asks whether a size is expected, not whether it is nonzero, so the row for 0 still
    // takes the success branch.
    if (c.size) {
      ASSERT_TRUE(config) << c.yaml_value << ": " << config.message();
      EXPECT_EQ(config->componments.at(0).size, *c.size);
    } else {
      ASSERT_FALSE(config) << c.yaml_value;
      // The expected text stops before the line number, so it covers wrong scalars, an empty value
      // and a list alike.
      EXPECT_THAT(config.message(), HasSubstr("`componments[0].size` at line "));
    }
  }
}

TEST(FeedReader, RejectsBadDocumentsNamingKeyAndPlace) {
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  // A missing key is reported at the start of the mapping that lacks it, a duplicate at its second
  // occurrence, and a wrong kind at the value. In `files: a.zip` the value starts at column 8,
  // after the seven characters of `files: `. When several keys are missing, the first in the
  // reader's own order is named: a text with only `componments` is told about `version`. Nested
  // keys carry their path, as in `files[0].url`.
  const Case cases[] = {
      {"empty document", "", "missing key `version` in the feed at line 1, column 1"},
      {"only a comment", "# nothing\n", "missing key `version` in the feed"},
      {"root is a list", "- a\n- b\n", "the feed at line 1, column 1: expected a mapping"},
      {"root is a word", "hello\n", "expected a mapping"},
      {"html error page", "<html><body>404 Not Found</body></html>\n", "expected a mapping"},
      {"key in other case", "Version: 1\nfiles: []\ncomponments: []\n",
       "missing key `version` in the feed at line 1, column 1"},
      {"components spelled right", "version: 1\nfiles: []\ncomponents: []\n",
       "missing key `componments`"},
      {"first missing in table order", "componments: []\n", "missing key `version`"},
      {"duplicate key", "version: 1\nfiles: []\nversion: 2\ncomponments: []\n",
       "duplicate key `version` at line 3, column 1"},
      {"duplicate in entry",
       "version: 1\nfiles:\n  - url: a\n    url: b\n    sha512: s\n    size: 1\ncomponments: []\n",
       "duplicate key `files[0].url` at line 4, column 5"},
      {"missing in entry", "version: 1\nfiles:\n  - url: a\n    size: 1\ncomponments: []\n",
       "missing key `files[0].sha512` in `files[0]` at line 3, column 5"},
      {"files not a list", "version: 1\nfiles: a.zip\ncomponments: []\n",
       "`files` at line 2, column 8: expected a list"},
      {"version is a mapping", "version: {a: 1}\nfiles: []\ncomponments: []\n",
       "`version` at line 1, column 10: expected text, found a mapping"},
      {"syntax error", "version: [1,\n", "error at line"},
      {"two documents", "version: 1\n---\nversion: 2\n",
       "error at line 2, column 1: the feed must be one YAML document"},
      {"stray comma", ",", "error at line 1, column 1: the feed must be one YAML document"},
      {"stray comma after a document", "version: 1\n...\n,\n", "must be one YAML document"},
  };
  for (const auto& c : cases) {
    auto config = read_feed(c.text);
    ASSERT_FALSE(config) << c.name;
    EXPECT_THAT(config.message(), HasSubstr(c.message)) << c.name;
  }
}

// Entry i is on line i + 4, after three header lines. The index goes into the role because equal
// roles are an error of their own, which would hide the limit under test.
std::string components_feed(std::size_t count) {
  std::string text = "version: 1\nfiles: [{url: a, sha512: s, size: 1}]\ncomponments:\n";
  for (std::size_t i = 0; i < count; ++i) {
    text += "  - {role: r" + std::to_string(i) + ", version: v, url: u, md5: m, size: 1}\n";
  }
  return text;
}

TEST(FeedReader, ReadsAtMostAThousandComponents) {
  auto most = read_feed(components_feed(1000));
  ASSERT_TRUE(most) << most.message();
  EXPECT_EQ(most->componments.size(), 1000u);
  auto more = read_feed(components_feed(1001));
  ASSERT_FALSE(more);
  EXPECT_EQ(more.message(), "`componments` at line 1004, column 5: more than 1000 entries");
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Linux reports ru_maxrss in KiB, which the 64 * 1024 bound below relies on. The value is the peak
// since the process started, so it never falls.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Small texts that name large ones: the reader must refuse them before building what they name.
TEST(FeedReader, RefusesFeedsWhoseAliasesExpandTooFar) {
  const std::string head =
      "version: 1\nfiles: [{url: a, sha512: s, size: 1}]\n"
      "entry: &c {role: r, version: v, url: u, md5: m, size: 1}\n";
  const std::string aliases = repeated("*c,", 1'000'000);
  // Each level lists the one before it ten times. l0 has 10 leaves, l1 has 100, and l8 would have
  // a billion, from a text of only a few hundred bytes.
  std::string nested = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level < 9; ++level) {
    nested += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
    for (int i = 0; i < 10; ++i) nested += "*l" + std::to_string(level - 1) + ",";
    nested += "]\n";
  }
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  // The columns follow from the texts. `componments: [` takes 14 characters and each `*c,` takes
  // 3, so alias 1001 is at 15 + 3 * 1000 = 3015. In the last case the root, two keys, the version
  // and the list are 5 nodes, so item 99996 is node 100001, at column 8 + 2 * 99995 = 199998. The
  // long text has few nodes but names 200 * 100000 = 20 million bytes, which is why bytes have a
  // limit of their own.
  const Case cases[] = {
      {"a million aliased components", head + "componments: [" + aliases + "]\n",
       "`componments` at line 4, column 3015: more than 1000 entries"},
      {"an aliased list of them",
       head + "big: &big [" + aliases.substr(0, 3 * 5000) + "]\ncomponments: *big\n",
       "`componments` at line 5, column 14: more than 1000 entries"},
      {"a million aliases under an unread key", head + "junk: [" + aliases + "]\ncomponments: []\n",
       "with its aliases expanded the document has more than 100000 nodes"},
      {"aliases of aliases", "version: 1\n" + nested + "files: []\ncomponments: []\n",
       "with its aliases expanded the document has more than 100000 nodes"},
      {"a long text named many times",
       "long: &t " + std::string(100'000, 'x') + "\nmore: [" + repeated("*t,", 200) + "]\n",
       "with its aliases expanded the document is larger than 16777216 bytes"},
      {"many plain nodes", "version: 1\njunk: [" + repeated("1,", 200'000) + "]\n",
       "error at line 2, column 199998: with its aliases expanded the document has more than "
       "100000 nodes"},
  };
  for (const auto& c : cases) {
    // The texts already exist at this point, so the difference leaves out the cost of building
    // them. It shows only growth beyond the highest peak so far.
    auto before = peak_rss_kib();
    auto config = read_feed(c.text);
    ASSERT_FALSE(config) << c.name;
    EXPECT_THAT(config.message(), HasSubstr(c.message)) << c.name;
    // A text of about 4 MB; building what it names took hundreds of megabytes.
    EXPECT_LT(peak_rss_kib() - before, 64 * 1024) << c.name;
  }
}

TEST(FeedReader, AcceptsEmptyListsAndDuplicateUnknownKeys) {
  // `[]` and a key with no value both read as an empty list. The repeated `note` is accepted
  // because the reader does not use that key; a repeated `version` is an error.
  auto config = read_feed("version: 1\nfiles: []\ncomponments:\nnote: a\nnote: b\n");
  ASSERT_TRUE(config) << config.message();
  EXPECT_TRUE(config->files.empty());
  EXPECT_TRUE(config->componments.empty());
}

TEST(FeedReader, RejectsRolesThatCannotBeFolderNames) {
  // Single quotes in YAML keep backslashes as they are, while the double-quoted `\0` becomes a
  // real NUL byte inside the role.
  const std::string bad_roles[] = {"''", "'.'", "'..'", "a/b", "'..\\\\x'", "\"a\\0b\"", "/"};
  for (const auto& role : bad_roles) {
    auto config = read_feed(component_feed(
        "role: " + role + "\n    version: v\n    url: u\n    md5: m\n    size: 1\n"));
    ASSERT_FALSE(config) << role;
    // Column 11 is where the value starts, after `  - role: `.
    EXPECT_THAT(config.message(), HasSubstr("`componments[0].role` at line 4, column 11: the role"))
        << role;
  }
  // Dots are refused only when they are the whole name, so a leading dot or a pair of dots inside
  // a name is allowed.
  for (const std::string role : {"engine", ".hidden", "a..b", "codecs 2"}) {
    auto config = read_feed(component_feed(
        "role: " + role + "\n    version: v\n    url: u\n    md5: m\n    size: 1\n"));
    EXPECT_TRUE(config) << role << ": " << config.message();
  }
}

// Each role names a folder, and macOS's default file system tells names apart neither by case
// nor by how an accented letter is encoded: roles it would take for one folder are one role.
TEST(FeedReader, RefusesTwoRolesThatNameOneFolderOnMacOs) {
  struct Case {
    std::string first;
    std::string second;
    std::string error;  // "" when both are read
  };
  // U+00E9 is one code point and `e` plus U+0301 is two, yet they count as the same letter. The
  // message quotes both roles with their own bytes, the later one first. The split before "clair"
  // is needed because `c` is a hex digit and would be read as part of `\x81`. Different accents,
  // such as U+00E9 and U+00E8, stay different roles.
  const Case cases[] = {
      {"engine", "engine", "`componments[1].role`: the role `engine` is given twice"},
      {"Engine", "engine", "`componments[1].role`: the role `engine` is given twice (as `Engine`"},
      {"caf\u00e9", "cafe\u0301",
       "`componments[1].role`: the role `cafe\xCC\x81` is given twice (as `caf\xC3\xA9`"},
      {"\u00c9CLAIR", "e\u0301clair",
       "the role `e\xCC\x81"
       "clair` is given twice"},
      {"engine", "engine2", ""},
      {"codecs", "codecs-x", ""},
      {"\u00e9", "\u00e8", ""},
  };
  for (const auto& c : cases) {
    auto entry = [](const std::string& role) {
      return "  - {role: \"" + role + "\", version: v, url: u, md5: m, size: 1}\n";
    };
    auto config =
        read_feed("version: 1\nfiles: []\ncomponments:\n" + entry(c.first) + entry(c.second));
    if (c.error.empty()) {
      EXPECT_TRUE(config) << c.first << ", " << c.second << ": " << config.message();
    } else {
      EXPECT_FALSE(config) << c.first << ", " << c.second;
      // EXPECT_FALSE lets the test go on after a failure, so the message is read only when there
      // is an error.
      if (!config) {
        EXPECT_THAT(config.message(), HasSubstr(c.error));
      }
    }
  }
}

}  // namespace
}  // namespace tessel::parser
