// UnpackQueue: unpacks archives while the downloads go on, on up to one thread a core, but
// only once it is opened; the pipeline then waits for each archive's outcome in its own order.
// Jobs not yet begun when the queue goes are dropped; running ones are waited for. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "runtime/task.h"
#include "util/result.h"

namespace tessel::install {

class UnpackQueue {
 public:
  using Job = std::function<Result<void>()>;

  // `workers` threads start when the queue opens; `before_thread_start` as for every task.
  explicit UnpackQueue(std::size_t workers, runtime::StartHook before_thread_start = {});
  ~UnpackQueue();
  UnpackQueue(const UnpackQueue&) = delete;
  UnpackQueue& operator=(const UnpackQueue&) = delete;

  // Queues the job for `slot`; it runs once the queue is open.
  void submit(std::size_t slot, Job job);
  // Lets the jobs run.
  void open();
  // The outcome of the job of `slot`, once run; an error at once when nothing was submitted for
  // it. Where no worker could start, the job runs on the calling thread.
  Result<void> wait(std::size_t slot);

  // One a core: more 7-Zip runs only compete for the same cores.
  static std::size_t workers_for_this_machine();

 private:
  enum class State { pending, running, done };
  struct Slot {
    Job job;
    State state = State::pending;
    Result<void> outcome;
  };
  void work();
  void run(std::unique_lock<std::mutex>& lock, std::size_t slot);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, Slot> slots_;
  std::deque<std::size_t> pending_;
  bool open_ = false;
  bool closing_ = false;
  bool without_workers_ = false;
  std::size_t worker_count_;
  runtime::StartHook before_thread_start_;
  std::vector<runtime::Task<void>> workers_;
};

}  // namespace tessel::install
