// UnpackQueue: unpacks archives while the downloads go on, on up to one thread a core, but
// only once it is opened; the pipeline then waits for each archive's outcome in its own order.
// Jobs not yet begun when the queue goes are dropped; running ones are waited for. Thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>

#include "runtime/task.h"
#include "runtime/task_group.h"
#include "util/mutex.h"
#include "util/result.h"

namespace tessel::install {

class UnpackQueue {
 public:
  using Job = std::function<Result<void>()>;

  // `workers` threads start when the queue opens; `before_thread_start` as for every task.
  explicit UnpackQueue(std::size_t workers, const runtime::StartHook& before_thread_start = {});
  ~UnpackQueue();
  UnpackQueue(const UnpackQueue&) = delete;
  UnpackQueue& operator=(const UnpackQueue&) = delete;

  // Queues the job for `slot`; it runs once the queue is open.
  void submit(std::size_t slot, Job job) EXCLUDES(mutex_);
  // Lets the jobs run.
  void open() EXCLUDES(mutex_);
  // The outcome of the job of `slot`, once run; an error at once when nothing was submitted for
  // it. Where no worker could start, the job runs on the calling thread.
  Result<void> wait(std::size_t slot) EXCLUDES(mutex_);

  // One a core: more 7-Zip runs only compete for the same cores.
  static std::size_t workers_for_this_machine();

 private:
  enum class State { pending, running, done };
  struct Slot {
    Job job;
    State state = State::pending;
    Result<void> outcome;
  };
  void work() EXCLUDES(mutex_);
  // Runs the job of `slot` with the lock released meanwhile.
  void run(std::size_t slot) REQUIRES(mutex_);

  util::Mutex mutex_;
  util::CondVar changed_{mutex_};
  std::map<std::size_t, Slot> slots_ GUARDED_BY(mutex_);
  std::deque<std::size_t> pending_ GUARDED_BY(mutex_);
  bool open_ GUARDED_BY(mutex_) = false;
  bool closing_ GUARDED_BY(mutex_) = false;
  bool without_workers_ GUARDED_BY(mutex_) = false;
  const std::size_t worker_count_;
  runtime::TaskGroup workers_;  // last: the workers end before the state they use goes
};

}  // namespace tessel::install
