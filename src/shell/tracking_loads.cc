/*
 * Keeps one load current and queues the others first in, first out.
 */
#include "shell/tracking_loads.h"

namespace tessel::shell {

std::optional<std::string> TrackingLoads::request(std::string url) {
  if (loading_) {
    waiting_.push_back(std::move(url));
    return std::nullopt;
  }
  loading_ = true;
  return url;
}

std::optional<std::string> TrackingLoads::current_done() {
  if (waiting_.empty()) {
    loading_ = false;
    return std::nullopt;
  }
  // loading_ stays true, since the returned address is now the current load.
  auto next = std::move(waiting_.front());
  waiting_.pop_front();
  return next;
}

}  // namespace tessel::shell
