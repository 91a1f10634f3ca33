#include "util/digest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include "support/temp_dir.h"

namespace tessel::util {
namespace {

using testing::TempDir;
using testing::write_file;

// What a coreutils tool prints for the file, first word only.
std::string coreutils_digest(const std::string& tool, const std::filesystem::path& file) {
  std::string out;
  if (FILE* pipe = popen((tool + " '" + file.string() + "'").c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out.substr(0, out.find(' '));
}

TEST(Digest, KnownVectorsInBothKinds) {
  TempDir dir;
  write_file(dir / "empty", "");
  write_file(dir / "abc", "abc");
  struct Case {
    std::string file;
    std::string md5_hex, sha512_base64;
  };
  const Case cases[] = {
      {"empty", "d41d8cd98f00b204e9800998ecf8427e",
       "z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg=="},
      {"abc", "900150983cd24fb0d6963f7d28e17f72",
       "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw=="},
  };
  for (const auto& c : cases) {
    auto path = dir / c.file;
    EXPECT_EQ(*calc_digest(path, DigestKind::md5_hex), c.md5_hex);
    EXPECT_EQ(*calc_digest(path, DigestKind::sha512_base64), c.sha512_base64);
    for (auto kind : {DigestKind::md5_hex, DigestKind::sha512_base64}) {
      EXPECT_EQ(calc_digest(path, kind)->size(), digest_form(kind).length);
    }
  }
}

// The feed names no kind: its text's length tells, and the kind's case rule compares.
TEST(Digest, AFeedsDigestTextIsReadAndComparedByItsKind) {
  const std::string md5 = "900150983cd24fb0d6963f7d28e17f72";
  const std::string sha =
      "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==";
  std::string upper_md5 = md5;
  for (auto& c : upper_md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string lower_sha = sha;
  for (auto& c : lower_sha) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    std::string feed_text;
    DigestKind kind;
    std::string computed;
    bool matches;
  };
  const Case cases[] = {
      {md5, DigestKind::md5_hex, md5, true},
      {upper_md5, DigestKind::md5_hex, md5, true},  // hex letters in either case
      {md5, DigestKind::md5_hex, std::string(32, '0'), false},
      {sha, DigestKind::sha512_base64, sha, true},
      {sha, DigestKind::sha512_base64, lower_sha, false},  // Base64 is exact
      {"short", DigestKind::sha512_base64, "short", true},
  };
  for (const auto& c : cases) {
    auto digest = read_feed_digest(c.feed_text);
    EXPECT_EQ(digest.kind, c.kind) << c.feed_text;
    EXPECT_EQ(digest.value, c.feed_text);
    EXPECT_EQ(digest_matches(digest, c.computed), c.matches) << c.feed_text << " / " << c.computed;
  }
}

TEST(Digest, MatchesCoreutilsOnAFileOfManyBlocks) {
  if (coreutils_digest("md5sum", "/dev/null").empty()) {
    GTEST_SKIP() << "no coreutils here (macOS has none unless installed)";
  }
  TempDir dir;
  std::string content;
  for (std::size_t i = 0; i < 300007; ++i) content.push_back(static_cast<char>((i * 7919) % 251));
  write_file(dir / "big.bin", content);  // not a multiple of the block size
  EXPECT_EQ(*calc_digest(dir / "big.bin", DigestKind::md5_hex),
            coreutils_digest("md5sum", dir / "big.bin"));
  // sha512sum's hex, as the bytes they stand for, in Base64.
  EXPECT_EQ(*calc_digest(dir / "big.bin", DigestKind::sha512_base64),
            coreutils_digest("sh -c 'sha512sum \"$0\" | cut -c1-128 | tr a-f A-F | "
                             "basenc --base16 -d | base64 -w0'",
                             dir / "big.bin"));
}

// However the bytes are cut into pieces, the digest is the whole file's.
TEST(Digest, HasherFedInPiecesMatchesTheFilesDigest) {
  TempDir dir;
  std::string content;
  for (std::size_t i = 0; i < 100003; ++i) content.push_back(static_cast<char>((i * 31) % 253));
  auto path = write_file(dir / "pieces.bin", content);
  for (auto kind : {DigestKind::md5_hex, DigestKind::sha512_base64}) {
    auto whole = *calc_digest(path, kind);
    for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{8193}, content.size()}) {
      auto hasher = Hasher::start(kind);
      ASSERT_TRUE(hasher);
      for (std::size_t at = 0; at < content.size(); at += piece) {
        ASSERT_TRUE(hasher->update(std::string_view(content).substr(at, piece)));
      }
      EXPECT_EQ(*hasher->finish(), whole) << piece;
      EXPECT_FALSE(hasher->finish()) << "a finished hasher gives nothing more";
    }
  }
}

TEST(Digest, MissingFileAndFolderAreIoErrors) {
  TempDir dir;
  for (const auto& path : {dir / "missing", dir.path()}) {
    EXPECT_FALSE(calc_digest(path, DigestKind::md5_hex)) << path;
    EXPECT_FALSE(calc_digest(path, DigestKind::sha512_base64)) << path;
  }
  auto missing = calc_digest(dir / "missing", DigestKind::md5_hex);
  EXPECT_NE(missing.message().find("No such file"), std::string::npos) << missing.message();
}

}  // namespace
}  // namespace tessel::util
