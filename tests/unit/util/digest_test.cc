#include "util/digest.h"

#include <gtest/gtest.h>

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

TEST(Digest, KnownVectorsInBothTextForms) {
  TempDir dir;
  write_file(dir / "empty", "");
  write_file(dir / "abc", "abc");
  struct Case {
    std::string file;
    std::string md5_hex, md5_base64, sha512_hex_prefix, sha512_base64;
  };
  const Case cases[] = {
      {"empty", "d41d8cd98f00b204e9800998ecf8427e", "1B2M2Y8AsgTpgAmY7PhCfg==", "cf83e1357eefb8bd",
       "z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg=="},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "kAFQmDzST7DWlj99KOF/cg==", "ddaf35a193617aba",
       "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw=="},
  };
  for (const auto& c : cases) {
    auto path = dir / c.file;
    EXPECT_EQ(*calc_md5(path, false), c.md5_hex);
    EXPECT_EQ(*calc_md5(path, true), c.md5_base64);
    auto sha_hex = *calc_sha512(path, false);
    EXPECT_EQ(sha_hex.size(), 128u);
    EXPECT_EQ(sha_hex.substr(0, 16), c.sha512_hex_prefix);
    EXPECT_EQ(*calc_sha512(path, true), c.sha512_base64);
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
  EXPECT_EQ(*calc_md5(dir / "big.bin", false), coreutils_digest("md5sum", dir / "big.bin"));
  EXPECT_EQ(*calc_sha512(dir / "big.bin", false), coreutils_digest("sha512sum", dir / "big.bin"));
}

// However the bytes are cut into pieces, the digest is the whole file's.
TEST(Digest, HasherFedInPiecesMatchesTheFilesDigest) {
  TempDir dir;
  std::string content;
  for (std::size_t i = 0; i < 100003; ++i) content.push_back(static_cast<char>((i * 31) % 253));
  auto path = write_file(dir / "pieces.bin", content);
  for (auto kind : {DigestKind::md5_hex, DigestKind::sha512_base64}) {
    auto whole = *calc_digest(path, kind);
    EXPECT_EQ(whole,
              kind == DigestKind::md5_hex ? *calc_md5(path, false) : *calc_sha512(path, true));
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
    EXPECT_FALSE(calc_md5(path, false)) << path;
    EXPECT_FALSE(calc_sha512(path, true)) << path;
  }
  auto missing = calc_md5(dir / "missing", false);
  EXPECT_NE(missing.message().find("No such file"), std::string::npos) << missing.message();
}

}  // namespace
}  // namespace tessel::util
