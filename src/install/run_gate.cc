#include "install/run_gate.h"

namespace tessel::install {

void RunGate::open() {
  util::MutexLock lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

void RunGate::cancel() {
  cancel_.request_stop();
  wake();
}

// Under the lock, so a waiter between its test and its sleep cannot miss it.
void RunGate::wake() {
  util::MutexLock lock(mutex_);
  changed_.notify_all();
}

bool RunGate::wait(const runtime::StopToken& stop) {
  runtime::StopCallback wake_on_stop(stop, [this] { wake(); });
  util::MutexLock lock(mutex_);
  while (!open_ && !cancel_.stop_requested() && !stop.stop_requested()) changed_.wait();
  return open_ && !cancel_.stop_requested();
}

}  // namespace tessel::install
