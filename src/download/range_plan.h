// RangePlan: how a file of a given size is split into at most four byte ranges fetched at the
// same time. A size of 0 means the size is not known: one open range asks for everything.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel::download {

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
};

struct RangePlan {
  std::uint32_t parts = 1;
  std::uint64_t part_size = 0;
  std::vector<ByteRange> ranges;
};

// What is known of a file's size before it is fetched.
struct FileBounds {
  bool size_known = false;
  std::uint64_t size = 0;
  // The size is known from the feed and the server: an answer of another length, or a body past
  // it, fails the download.
  bool strict = false;
  // With no size known: the most that is written before the download fails.
  std::uint64_t ceiling = 0;
  // With no size known: the feed's size, 0 when it gives none (for the failure's text).
  std::uint64_t feed_size = 0;
};

inline constexpr std::uint64_t kSinglePartLimit = 50ull * 1024 * 1024;
inline constexpr std::uint64_t kPartUnit = 30ull * 1024 * 1024;
inline constexpr std::uint32_t kMaxParts = 4;

RangePlan plan_ranges(std::uint64_t total_size);

}  // namespace tessel::download
