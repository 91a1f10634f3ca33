// StallBudget: how long one archive may spend stalled, over all its tries and ranges together.
// Each try that fails having moved less than the speed floor counts its time; tries of parallel
// ranges that stall at the same moment count that moment once. Once the budget is spent, no
// further try of the archive is made. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/mutex.h"

namespace tessel::download {

class StallBudget {
 public:
  using Clock = std::chrono::steady_clock;

  StallBudget(std::chrono::milliseconds budget, std::uint64_t min_bytes_per_second)
      : budget_(budget), min_bytes_per_second_(min_bytes_per_second) {}

  // A try that failed, from `start` to `end`, having moved `bytes`.
  void failed_try(Clock::time_point start, Clock::time_point end, std::uint64_t bytes)
      EXCLUDES(mutex_);
  bool spent() const EXCLUDES(mutex_);
  // Why the archive is given up: "stalled for <n> s".
  std::string reason() const EXCLUDES(mutex_);

 private:
  std::chrono::milliseconds stalled() const REQUIRES(mutex_);

  const std::chrono::milliseconds budget_;
  const std::uint64_t min_bytes_per_second_;
  mutable util::Mutex mutex_;
  // Disjoint, in order.
  std::vector<std::pair<Clock::time_point, Clock::time_point>> stalls_ GUARDED_BY(mutex_);
};

}  // namespace tessel::download
