// RunGate: lets an installation that started early fetch and download into its cache, but holds
// it before anything else changes until the gate opens; or ends it. Thread-safe.
#pragma once

#include "runtime/stop.h"
#include "util/mutex.h"

namespace tessel::install {

class RunGate {
 public:
  // Lets the installation change what it installs.
  void open() EXCLUDES(mutex_);
  // Ends the installation at its next step: every blocking call of the run is stopped at once.
  void cancel() EXCLUDES(mutex_);

  // True once opened; false when cancelled, or `stop` was requested, first.
  bool wait(const runtime::StopToken& stop) EXCLUDES(mutex_);
  // The run's stop: requested by cancel().
  runtime::StopToken cancelled() const { return cancel_.token(); }

 private:
  util::Mutex mutex_;
  util::CondVar changed_{mutex_};
  bool open_ GUARDED_BY(mutex_) = false;
  runtime::StopSource cancel_;
};

}  // namespace tessel::install
