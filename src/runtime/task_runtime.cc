/*
 * Holds spawned tasks in a list, each with a flag saying its body is over: adopt() clears out
 * finished ones, and join_all(), which the destructor runs, waits for the rest.
 */
#include "runtime/task_runtime.h"

#include <atomic>

#include "log/log.h"

namespace tessel::runtime {

TaskRuntime::~TaskRuntime() {
  join_all();
}

void TaskRuntime::log_abnormal_end(const std::string& name, const char* what) {
  log::error(log::kMain, "task {} ended abnormally: {}", name, what);
}

void TaskRuntime::adopt(std::shared_ptr<std::atomic<bool>> done, Task<void> task) {
  util::MutexLock lock(mutex_);
  reap_finished_locked();
  entries_.push_back(Entry{std::move(done), std::move(task)});
}

std::size_t TaskRuntime::unfinished() const {
  util::MutexLock lock(mutex_);
  std::size_t count = 0;
  for (const auto& entry : entries_) count += entry.done->load() ? 0 : 1;
  return count;
}

void TaskRuntime::join_all() {
  // Joins with the mutex released, because a running task may spawn and so need it in adopt();
  // another round then picks up what was added.
  for (;;) {
    std::list<Entry> taken;
    {
      util::MutexLock lock(mutex_);
      if (entries_.empty()) return;
      taken.swap(entries_);
    }
    for (auto& entry : taken) (void)entry.task.join();
  }
}

void TaskRuntime::reap_finished_locked() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->done->load()) {
      (void)it->task.join();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tessel::runtime
