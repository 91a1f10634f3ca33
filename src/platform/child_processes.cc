/*
 * Keeps a mutex-guarded set of child pids; a pid must be removed before it is reaped, or
 * terminate_all could signal an unrelated process that reused the number.
 */
#include "platform/child_processes.h"

#include <csignal>

namespace tessel::platform {

void ChildProcesses::add(pid_t pid) {
  util::MutexLock lock(mutex_);
  pids_.insert(pid);
}

void ChildProcesses::remove(pid_t pid) {
  util::MutexLock lock(mutex_);
  pids_.erase(pid);
}

void ChildProcesses::terminate_all() {
  util::MutexLock lock(mutex_);
  for (pid_t pid : pids_) ::kill(pid, SIGTERM);
}

}  // namespace tessel::platform
