#include "install/run_gate.h"

namespace tessel::install {

void RunGate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

void RunGate::cancel() {
  cancel_.request_stop();
  // Under the lock, so a waiter between its test and its sleep cannot miss it.
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

bool RunGate::wait(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, stop, [this] { return open_ || cancel_.stop_requested(); });
  return open_ && !cancel_.stop_requested();
}

}  // namespace tessel::install
