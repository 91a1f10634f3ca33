#include "download/range_plan.h"

#include <algorithm>

namespace tessel::download {

RangePlan plan_ranges(std::uint64_t total_size) {
  RangePlan plan;
  if (total_size <= kSinglePartLimit) {
    plan.parts = 1;
    plan.part_size = total_size;
  } else {
    plan.parts = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(kMaxParts, (total_size + kPartUnit - 1) / kPartUnit));
    plan.part_size = (total_size + plan.parts - 1) / plan.parts;
  }
  for (std::uint32_t i = 0; i < plan.parts; ++i) {
    bool last = i + 1 == plan.parts;
    // Wraps for an unknown size: the one range then ends at the largest offset there is.
    std::uint64_t end = (last ? total_size : (i + 1) * plan.part_size) - 1;
    plan.ranges.push_back({i * plan.part_size, end});
  }
  return plan;
}

}  // namespace tessel::download
