// StopSignal: shared by the range tasks of one file. The first task that fails for good stops
// the others (they would only write into a file that is about to be removed) and may leave the
// reason the caller should see. Thread-safe.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "util/result.h"

namespace tessel::download {

class StopSignal {
 public:
  // The first reason given is kept; a stop without a reason keeps none.
  void stop(std::optional<Error> reason) {
    std::lock_guard lock(mutex_);
    if (reason && !reason_) reason_ = std::move(reason);
    stopped_.store(true);
  }
  bool stopped() const { return stopped_.load(); }
  std::optional<Error> reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
  }

 private:
  std::atomic<bool> stopped_{false};
  mutable std::mutex mutex_;
  std::optional<Error> reason_;  // guarded by mutex_
};

}  // namespace tessel::download
