// wait_until: polls what a test can only watch from outside (a log file, a process, a file a
// stand-in writes, a server's requests) until it holds or the time is up.
#pragma once

#include <chrono>
#include <thread>
#include <utility>

namespace tessel::testing {

// Whether `done()` holds by `deadline`, looked at every `every`.
template <typename Done>
bool wait_until(Done&& done, std::chrono::steady_clock::time_point deadline,
                std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

template <typename Done>
bool wait_until(Done&& done, std::chrono::steady_clock::duration timeout,
                std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  return wait_until(std::forward<Done>(done), std::chrono::steady_clock::now() + timeout, every);
}

}  // namespace tessel::testing
