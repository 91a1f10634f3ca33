// TrackingLoads: the tracking view loads one phase's address at a time. A load started while the
// one before it has not yet reached its server cancels that one, and its phase is never reported;
// so each address waits until the load before it has been answered, has failed, or has had its
// time. Main thread only.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace tessel::shell {

class TrackingLoads {
 public:
  // How long a load may keep the next one waiting before that one goes anyway.
  static constexpr std::chrono::milliseconds kPatience{1000};

  // The address to load now, or nothing when it waits its turn.
  std::optional<std::string> request(std::string url);
  // The current load was answered or failed: the next address to load, if one waits.
  std::optional<std::string> current_done();

 private:
  bool loading_ = false;
  std::deque<std::string> waiting_;
};

}  // namespace tessel::shell
