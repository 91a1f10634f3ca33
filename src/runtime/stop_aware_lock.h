// StopAwareLock: holds a mutex for its scope and waits on a condition variable bound to it until a
// condition holds or a stop is requested. It registers the wake-up itself, before it takes the
// mutex, and removes it after it lets the mutex go: the wake-up takes the mutex (so a waiter
// between its test and its sleep cannot miss it), and it runs at once when the stop came already,
// or on the requesting thread, where removing it waits for its end. Thread-safe.
#pragma once

#include <chrono>

#include "runtime/stop.h"
#include "util/mutex.h"

namespace tessel::runtime {

class SCOPED_CAPABILITY StopAwareLock {
 public:
  StopAwareLock(util::Mutex& mutex, util::CondVar& changed, const StopToken& stop) ACQUIRE(mutex)
      : mutex_(mutex), changed_(changed), stop_(stop), wake_(stop, [&mutex, &changed] {
          util::MutexLock lock(mutex);
          changed.notify_all();
        }) {
    mutex_.lock();
  }
  // Lets the mutex go before wake_ is removed.
  ~StopAwareLock() RELEASE() { mutex_.unlock(); }
  StopAwareLock(const StopAwareLock&) = delete;
  StopAwareLock& operator=(const StopAwareLock&) = delete;

  // Waits until `done()` holds or the stop is requested; returns `done()`. `done` runs with the
  // mutex held: declare it REQUIRES(that mutex), so the analysis checks what it reads.
  template <typename Done>
  bool wait(Done done) NO_THREAD_SAFETY_ANALYSIS {
    while (!done()) {
      if (stop_.stop_requested()) return false;
      changed_.wait();
    }
    return true;
  }

  // As wait(), for at most `timeout`.
  template <typename Done>
  bool wait_for(std::chrono::milliseconds timeout, Done done) NO_THREAD_SAFETY_ANALYSIS {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (stop_.stop_requested()) return false;
      if (!changed_.wait_until(deadline)) return done();
    }
    return true;
  }

 private:
  util::Mutex& mutex_;
  util::CondVar& changed_;
  StopToken stop_;
  StopCallback wake_;
};

}  // namespace tessel::runtime
