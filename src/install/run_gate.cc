#include "install/run_gate.h"

#include "runtime/stop_aware_lock.h"

namespace tessel::install {

void RunGate::open() {
  util::MutexLock lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

void RunGate::cancel() {
  // Before the lock: the stop's callbacks run on this thread.
  cancel_.request_stop();
  // Under the lock, so a waiter between its test and its sleep cannot miss it.
  util::MutexLock lock(mutex_);
  changed_.notify_all();
}

bool RunGate::wait(const runtime::StopToken& stop) {
  runtime::StopAwareLock lock(mutex_, changed_, stop);
  lock.wait([this]() REQUIRES(mutex_) { return open_ || cancel_.stop_requested(); });
  return open_ && !cancel_.stop_requested();
}

}  // namespace tessel::install
