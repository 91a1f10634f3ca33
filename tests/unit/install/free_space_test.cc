/*
 * Checks the text made from byte counts in decimal units, and that adding two sizes stops at the
 * 64-bit maximum.
 */
#include "install/free_space.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessel::install {
namespace {

TEST(FormatSize, DecimalUnitsWithOneDigit) {
  // 999949 bytes round down to 999.9 KB; 999950 would round to 1000.0 KB, so the next unit takes
  // over.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 bytes"},
      {999, "999 bytes"},
      {1000, "1.0 KB"},
      {1500, "1.5 KB"},
      {999949, "999.9 KB"},
      {999950, "1.0 MB"},
      {2400000, "2.4 MB"},
      {3000000000, "3.0 GB"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744.1 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(AddSizes, StopsAtTheLargestSize) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(add_sizes(2, 3), 5u);
  EXPECT_EQ(add_sizes(kMax - 1, 1), kMax);
  EXPECT_EQ(add_sizes(kMax, kMax), kMax);
}

}  // namespace
}  // namespace tessel::install
