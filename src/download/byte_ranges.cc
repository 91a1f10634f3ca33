/*
 * Keeps a sorted map of disjoint byte intervals. Adding swallows every neighbour it meets, and
 * removing cuts ranges, so the two walks at the end can take the entries in order without counting
 * a byte twice.
 */
#include "download/byte_ranges.h"

#include <algorithm>
#include <iterator>

namespace tessel::download {

void ByteRanges::add(std::uint64_t start, std::uint64_t end) {
  if (start >= end) return;
  auto next = ranges_.upper_bound(start);
  if (next != ranges_.begin()) {
    auto before = std::prev(next);
    // With >= a range that only touches is joined too: [0, 10) plus [10, 20) gives [0, 20).
    if (before->second >= start) {
      start = before->first;
      end = std::max(end, before->second);
      next = ranges_.erase(before);
    }
  }
  while (next != ranges_.end() && next->first <= end) {
    end = std::max(end, next->second);
    next = ranges_.erase(next);
  }
  ranges_[start] = end;
}

void ByteRanges::remove(std::uint64_t start, std::uint64_t end) {
  if (start >= end) return;
  auto next = ranges_.upper_bound(start);
  if (next != ranges_.begin()) --next;
  while (next != ranges_.end() && next->first < end) {
    auto [from, to] = *next;
    next = ranges_.erase(next);
    // Removing [3, 5) from [0, 10) leaves [0, 3) and [5, 10). A range that ends before start goes
    // back unchanged.
    if (from < start) ranges_[from] = std::min(to, start);
    if (to > end) ranges_[end] = to;
  }
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> ByteRanges::missing(std::uint64_t size) const {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
  std::uint64_t at = 0;
  for (const auto& [start, end] : ranges_) {
    if (start >= size) break;
    if (start > at) gaps.emplace_back(at, start);
    at = std::max(at, end);
  }
  if (at < size) gaps.emplace_back(at, size);
  return gaps;
}

std::uint64_t ByteRanges::total() const {
  std::uint64_t sum = 0;
  for (const auto& [start, end] : ranges_) sum += end - start;
  return sum;
}

}  // namespace tessel::download
