#include "util/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "support/gunzip.h"
#include "support/temp_dir.h"

namespace tessel::util {
namespace {

using testing::gunzip_single_member;
using testing::TempDir;
using testing::write_file;

std::string random_bytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  return bytes;
}

TEST(CompressFileToBytes, GivesOneGzipMemberWithAMinimalHeader) {
  std::string log_text;
  for (int i = 0; i < 20000; ++i) log_text += "[INFO][tessel] line " + std::to_string(i) + "\n";
  const std::string contents[] = {"", "one line\n", log_text, random_bytes(300000)};
  for (const auto& content : contents) {
    TempDir dir;
    write_file(dir / "app.log", content);

    auto gz = compress_file_to_bytes(dir / "app.log");

    ASSERT_TRUE(gz) << gz.message();
    ASSERT_GE(gz->size(), 18u);
    EXPECT_EQ(gz->substr(0, 3), "\x1F\x8B\x08");
    EXPECT_EQ((*gz)[3], '\0') << "no name, comment or extra field";
    EXPECT_EQ(gz->substr(4, 4), std::string(4, '\0')) << "modification time 0";
    EXPECT_EQ((*gz)[8], '\0') << "level 6 marks neither fastest nor best";
    EXPECT_EQ(gunzip_single_member(*gz), content);
  }
}

TEST(CompressFileToBytes, AFileThatCannotBeReadGivesTheSystemText) {
  TempDir dir;
  EXPECT_EQ(compress_file_to_bytes(dir / "missing.log").message(), "No such file or directory");
  EXPECT_EQ(compress_file_to_bytes(dir.path()).message(), "Is a directory");
}

}  // namespace
}  // namespace tessel::util
