// ByteRanges: disjoint byte ranges [start, end) of a file, joined where they touch.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tessel::download {

class ByteRanges {
 public:
  void add(std::uint64_t start, std::uint64_t end);
  void remove(std::uint64_t start, std::uint64_t end);
  // The ranges of [0, size) not covered.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> missing(std::uint64_t size) const;
  std::uint64_t total() const;
  const std::map<std::uint64_t, std::uint64_t>& ranges() const { return ranges_; }

 private:
  std::map<std::uint64_t, std::uint64_t> ranges_;  // start -> end
};

}  // namespace tessel::download
