/*
 * Runs jobs on a fixed number of threads and hands each outcome to whoever waits for its slot.
 * submit() stores the job under its slot and queues the slot number; a worker takes the oldest
 * number, runs the job without the lock and marks the slot done. One condition variable carries
 * every change of state, for workers and waiters alike, hence notify_all throughout. Jobs
 * submitted before open() merely collect, because no thread exists yet to take them.
 */
#include "install/unpack_queue.h"

#include <algorithm>
#include <thread>

namespace tessel::install {

UnpackQueue::UnpackQueue(std::size_t workers, const runtime::StartHook& before_thread_start)
    : worker_count_(workers), workers_({}, before_thread_start) {}

UnpackQueue::~UnpackQueue() {
  {
    util::MutexLock lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  (void)workers_.join();  // waits for the running jobs
}

std::size_t UnpackQueue::workers_for_this_machine() {
  // hardware_concurrency() may return 0 when the count is unknown; the queue then still gets one
  // worker.
  return std::max(1u, std::thread::hardware_concurrency());
}

void UnpackQueue::submit(std::size_t slot, Job job) {
  util::MutexLock lock(mutex_);
  slots_[slot] = Slot{.job = std::move(job)};
  pending_.push_back(slot);
  changed_.notify_all();
}

void UnpackQueue::open() {
  {
    util::MutexLock lock(mutex_);
    if (open_) return;
    open_ = true;
    changed_.notify_all();
  }
  std::size_t started = 0;
  for (std::size_t i = 0; i < worker_count_; ++i) {
    if (workers_.spawn([this] { work(); })) ++started;
  }
  util::MutexLock lock(mutex_);
  // Set only after every spawn was tried. A waiter already asleep wakes on the notification below
  // and runs its job itself.
  without_workers_ = started == 0;
  changed_.notify_all();
}

Result<void> UnpackQueue::wait(std::size_t slot) {
  util::MutexLock lock(mutex_);
  for (;;) {
    auto it = slots_.find(slot);
    // Waits follow every submission: a slot nobody filled never will be.
    if (it == slots_.end()) return make_error("nothing was queued to unpack for this archive");
    if (it->second.state == State::done) return it->second.outcome;
    if (it->second.state == State::pending && without_workers_) {
      // Taken off the queue first, so the slot isn't left there after it has run; the next pass
      // finds it done.
      std::erase(pending_, slot);
      run(slot);
      continue;
    }
    changed_.wait();
  }
}

void UnpackQueue::work() {
  util::MutexLock lock(mutex_);
  for (;;) {
    while (!closing_ && pending_.empty()) changed_.wait();
    // Checked before the queue is read, so closing drops the jobs still pending.
    if (closing_) return;
    auto slot = pending_.front();
    pending_.pop_front();
    run(slot);
  }
}

// Runs the job with the lock released; its outcome is kept for wait().
void UnpackQueue::run(std::size_t slot) {
  auto& entry = slots_.at(slot);
  entry.state = State::running;
  auto job = std::move(entry.job);
  mutex_.unlock();
  Result<void> outcome;
  // A thrown std::exception becomes the outcome; otherwise the slot would stay running and its
  // waiter would never wake.
  try {
    outcome = job();
  } catch (const std::exception& e) {
    outcome = make_error(std::string("unpacking ended abnormally: ") + e.what());
  }
  mutex_.lock();
  auto& done = slots_.at(slot);
  done.outcome = std::move(outcome);
  done.state = State::done;
  changed_.notify_all();
}

}  // namespace tessel::install
