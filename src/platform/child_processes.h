// ChildProcesses: the programs the installer has started and not yet waited for, so that
// ending the process can end them too. Thread-safe.
#pragma once

#include <sys/types.h>

#include <set>

#include "util/mutex.h"

namespace tessel::platform {

class ChildProcesses {
 public:
  void add(pid_t pid);
  void remove(pid_t pid);
  // Sends SIGTERM to every registered child.
  void terminate_all();

 private:
  util::Mutex mutex_;
  std::set<pid_t> pids_ GUARDED_BY(mutex_);
};

}  // namespace tessel::platform
