// StateLog: records the states an installation reports, as the payloads the page would get.
// Thread-safe: the pipeline and the progress relay report from different threads.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "install/progress_events.h"

namespace tessel::testing {

class StateLog {
 public:
  // Valid while this log lives.
  install::SendState sender() {
    return [this](const install::InstallStatePayload& payload) {
      std::lock_guard lock(mutex_);
      payloads_.push_back(install::to_json(payload));
    };
  }
  std::vector<nlohmann::ordered_json> payloads() const {
    std::lock_guard lock(mutex_);
    return payloads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::ordered_json> payloads_;
};

}  // namespace tessel::testing
