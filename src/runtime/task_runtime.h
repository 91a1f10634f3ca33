// TaskRuntime: owns fire-and-forget tasks (page commands that run asynchronously, background
// fetches). Each runs on its own thread; finished ones are reaped on the next spawn and all are
// joined when the runtime is destroyed. Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include "runtime/task.h"
#include "util/mutex.h"

namespace tessel::runtime {

class TaskRuntime {
 public:
  TaskRuntime() = default;
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  ~TaskRuntime();

  // `name` appears in the log when the task ends abnormally. `body` may be move-only.
  template <typename F>
  void spawn(std::string name, F&& body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto task = Task<void>::spawn([name, body = std::forward<F>(body), done]() mutable {
      run_guarded(name, body);
      done->store(true);
    });
    if (!task.started()) {
      log_abnormal_end(name, "cannot start a thread");
      done->store(true);
    }
    adopt(std::move(done), std::move(task));
  }
  std::size_t unfinished() const;
  // Waits for every task spawned so far, including ones they spawn meanwhile.
  void join_all();

 private:
  struct Entry {
    std::shared_ptr<std::atomic<bool>> done;
    Task<void> task;
  };
  static void run_guarded(const std::string& name, auto& body) {
    try {
      body();
    } catch (const std::exception& e) {
      log_abnormal_end(name, e.what());
    } catch (...) {
      log_abnormal_end(name, "unknown exception");
    }
  }
  static void log_abnormal_end(const std::string& name, const char* what);
  void adopt(std::shared_ptr<std::atomic<bool>> done, Task<void> task);
  void reap_finished_locked() REQUIRES(mutex_);

  mutable util::Mutex mutex_;
  std::list<Entry> entries_ GUARDED_BY(mutex_);
};

}  // namespace tessel::runtime
