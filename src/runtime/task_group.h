// TaskGroup: the threads of one run of work. Each task runs on a thread of its own; the first
// failure (an error returned, an exception, a thread that could not start) is kept and every
// other task is asked to stop through the group's StopToken, which also stops when the parent's
// does. The destructor asks the tasks to stop and joins them all, so no task outlives the group
// or what it uses that was declared before it. spawn() and join() belong to the owning thread;
// the tasks may call fail() and request_stop().
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/stop.h"
#include "runtime/task.h"
#include "util/mutex.h"
#include "util/result.h"

namespace tessel::runtime {

class TaskGroup {
 public:
  explicit TaskGroup(const StopToken& parent = {}, StartHook before_start = {})
      : stop_(parent), before_start_(std::move(before_start)) {}
  ~TaskGroup() {
    stop_.request_stop();
    (void)join();
  }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts `body`, which returns Result<void> or nothing. False when no thread could be started:
  // that is the group's failure then, and the other tasks are stopped.
  template <typename F>
  bool spawn(F&& body) {
    auto task = Task<void>::spawn(
        [this, body = std::forward<F>(body)]() mutable {
          if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            run_guarded([&] {
              body();
              return Result<void>();
            });
          } else {
            run_guarded([&] { return Result<void>(body()); });
          }
        },
        before_start_);
    bool started = task.started();
    if (!started) fail(task.join().error());
    if (started) tasks_.push_back(std::move(task));
    return started;
  }

  // Seen by every task: set once the group stops for a failure, a request or its parent.
  StopToken stop_token() const { return stop_.token(); }
  // True for the call that made the request.
  bool request_stop() { return stop_.request_stop(); }
  bool stop_requested() const { return stop_.stop_requested(); }

  // Keeps `error` if it is the first failure, and stops the other tasks.
  void fail(Error error) {
    {
      util::MutexLock lock(mutex_);
      if (!failure_) failure_ = std::move(error);
    }
    stop_.request_stop();
  }

  // Waits for every task started so far; the first failure, if any.
  Result<void> join() {
    for (auto& task : tasks_) (void)task.join();
    tasks_.clear();
    util::MutexLock lock(mutex_);
    if (failure_) return *failure_;
    return {};
  }

 private:
  template <typename Body>
  void run_guarded(Body&& body) {
    try {
      if (auto outcome = body(); !outcome) fail(outcome.error());
    } catch (const std::exception& e) {
      fail(make_error(std::string("task ended abnormally: ") + e.what()));
    } catch (...) {
      fail(make_error("task ended abnormally"));
    }
  }

  LinkedStopSource stop_;
  StartHook before_start_;
  util::Mutex mutex_;
  std::optional<Error> failure_ GUARDED_BY(mutex_);
  std::vector<Task<void>> tasks_;  // the owning thread's
};

}  // namespace tessel::runtime
