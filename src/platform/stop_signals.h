// StopSignals: while one lives, SIGTERM, SIGINT and SIGHUP do not end the process at once. The
// first that arrives is handed to a callback on a thread of the watcher's own, which ends the
// work in order; later ones are ignored while it ends. One at a time per process: signal actions
// are the process's.
#pragma once

#include <signal.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "util/unique_fd.h"

namespace tessel::platform {

class StopSignals {
 public:
  explicit StopSignals(std::function<void(int signal)> on_signal);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal that arrived, 0 while none has.
  int caught() const { return caught_.load(); }

 private:
  void watch();

  std::function<void(int)> on_signal_;
  // The handler writes each signal's number here; the watcher reads it.
  util::UniqueFd read_end_;
  util::UniqueFd write_end_;
  std::array<struct sigaction, 3> previous_{};
  std::atomic<int> caught_{0};
  std::thread watcher_;  // last: it uses the members above
};

// "SIGTERM", "SIGINT", "SIGHUP", else "signal <n>".
std::string signal_name(int signal);

}  // namespace tessel::platform
