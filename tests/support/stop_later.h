// StopLater: requests a stop from a thread of its own after a delay, as a cancel or a failing
// download of another thread would, and tells how long the stopped call went on after it. The
// thread is joined when the object goes.
#pragma once

#include <chrono>
#include <thread>

#include "runtime/stop.h"

namespace tessel::testing {

class StopLater {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StopLater(std::chrono::milliseconds delay = std::chrono::milliseconds(100))
      : requested_at_(Clock::now() + delay), thread_([this] {
          std::this_thread::sleep_until(requested_at_);
          source_.request_stop();
        }) {}
  ~StopLater() { thread_.join(); }
  StopLater(const StopLater&) = delete;
  StopLater& operator=(const StopLater&) = delete;

  runtime::StopToken token() const { return source_.token(); }
  // From the request to now: what a stopped call took to end.
  Clock::duration since_request() const { return Clock::now() - requested_at_; }

 private:
  runtime::StopSource source_;
  const Clock::time_point requested_at_;
  std::thread thread_;
};

// Generous for a loaded machine and the sanitizers, far below every timeout that could end the
// call instead.
inline constexpr std::chrono::seconds kStopArrives{2};

}  // namespace tessel::testing
