// TrackingView: the hidden tracking view's loads, in order (TrackingLoads), each given its time
// by a timer before the next one goes anyway. The decisions are here; the toolkit loads and
// times. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "shell/tracking_loads.h"

namespace tessel::shell {

// What a toolkit does for the tracking view.
class TrackingToolkit {
 public:
  virtual ~TrackingToolkit() = default;
  // Starts loading `url` in the tracking view, replacing what it loads now.
  virtual void load_tracking_address(const std::string& url) = 0;
  // Runs `task` once after `delay`, in place of a timer started before and still running.
  virtual void start_tracking_timer(std::chrono::milliseconds delay,
                                    std::function<void()> task) = 0;
  virtual void stop_tracking_timer() = 0;
};

class TrackingView {
 public:
  explicit TrackingView(TrackingToolkit& toolkit) : toolkit_(toolkit) {}

  // Loads `url` now, or once the loads asked before it are done. An address that is not an
  // absolute http(s) URL is refused and logged.
  void load(std::string url);
  // The current load was answered or failed (or had its time): the next one goes.
  void load_done();

 private:
  void start(const std::string& url);

  TrackingToolkit& toolkit_;
  TrackingLoads loads_;
};

}  // namespace tessel::shell
