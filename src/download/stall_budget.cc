/*
 * Collects the time intervals of failed slow tries and compares their combined length with a
 * budget.
 */
#include "download/stall_budget.h"

#include <algorithm>

namespace tessel::download {

void StallBudget::failed_try(Clock::time_point start, Clock::time_point end, std::uint64_t bytes) {
  if (end <= start) return;
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
  // Multiplied out to avoid a division: at a floor of 1000, 1500 bytes in 2000 ms give 1,500,000
  // against 2,000,000, so the try counts as stalled.
  if (bytes * 1000 >= min_bytes_per_second_ * static_cast<std::uint64_t>(millis)) return;
  util::MutexLock lock(mutex_);
  stalls_.emplace_back(start, end);
  std::sort(stalls_.begin(), stalls_.end());
  std::vector<std::pair<Clock::time_point, Clock::time_point>> merged;
  for (const auto& stall : stalls_) {
    // Sorted by start, so a stall can only overlap the last merged one: seconds 0 to 10 and 5 to
    // 12 become 0 to 12, counted as 12 s and not 17.
    if (!merged.empty() && stall.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, stall.second);
    } else {
      merged.push_back(stall);
    }
  }
  stalls_ = std::move(merged);
}

std::chrono::milliseconds StallBudget::stalled() const {
  Clock::duration total{};
  for (const auto& [start, end] : stalls_) total += end - start;
  return std::chrono::duration_cast<std::chrono::milliseconds>(total);
}

bool StallBudget::spent() const {
  util::MutexLock lock(mutex_);
  return stalled() >= budget_;
}

std::string StallBudget::reason() const {
  util::MutexLock lock(mutex_);
  return "stalled for " + std::to_string(stalled().count() / 1000) + " s";
}

}  // namespace tessel::download
