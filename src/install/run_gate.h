// RunGate: lets an installation that started early fetch and download into its cache, but holds
// it before anything else changes until the gate opens; or ends it. Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tessel::install {

class RunGate {
 public:
  // Lets the installation change what it installs.
  void open();
  // Ends the installation at its next step; its downloads stop at once.
  void cancel();

  // True once opened; false when cancelled, or `stop` was requested, first.
  bool wait(std::stop_token stop);
  std::stop_token cancelled() const { return cancel_.get_token(); }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool open_ = false;
  std::stop_source cancel_;
};

}  // namespace tessel::install
