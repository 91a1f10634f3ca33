#include "install/unpack_queue.h"

#include <algorithm>
#include <thread>

namespace tessel::install {

UnpackQueue::UnpackQueue(std::size_t workers, runtime::StartHook before_thread_start)
    : worker_count_(workers), before_thread_start_(std::move(before_thread_start)) {}

UnpackQueue::~UnpackQueue() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  workers_.clear();  // waits for the running jobs
}

std::size_t UnpackQueue::workers_for_this_machine() {
  return std::max(1u, std::thread::hardware_concurrency());
}

void UnpackQueue::submit(std::size_t slot, Job job) {
  {
    std::lock_guard lock(mutex_);
    slots_[slot] = Slot{.job = std::move(job)};
    pending_.push_back(slot);
  }
  changed_.notify_all();
}

void UnpackQueue::open() {
  {
    std::lock_guard lock(mutex_);
    if (open_) return;
    open_ = true;
  }
  changed_.notify_all();
  std::size_t started = 0;
  for (std::size_t i = 0; i < worker_count_; ++i) {
    workers_.push_back(runtime::Task<void>::spawn([this] { work(); }, before_thread_start_));
    if (workers_.back().started()) ++started;
  }
  std::lock_guard lock(mutex_);
  without_workers_ = started == 0;
}

Result<void> UnpackQueue::wait(std::size_t slot) {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto it = slots_.find(slot);
    // Waits follow every submission: a slot nobody filled never will be.
    if (it == slots_.end()) return make_error("nothing was queued to unpack for this archive");
    if (it->second.state == State::done) return it->second.outcome;
    if (it->second.state == State::pending && without_workers_) {
      std::erase(pending_, slot);
      run(lock, slot);
      continue;
    }
    changed_.wait(lock);
  }
}

void UnpackQueue::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !pending_.empty(); });
    if (closing_) return;
    auto slot = pending_.front();
    pending_.pop_front();
    run(lock, slot);
  }
}

// Runs the job with the lock released; its outcome is kept for wait().
void UnpackQueue::run(std::unique_lock<std::mutex>& lock, std::size_t slot) {
  auto& entry = slots_.at(slot);
  entry.state = State::running;
  auto job = std::move(entry.job);
  lock.unlock();
  Result<void> outcome;
  try {
    outcome = job();
  } catch (const std::exception& e) {
    outcome = make_error(std::string("unpacking ended abnormally: ") + e.what());
  }
  lock.lock();
  auto& done = slots_.at(slot);
  done.outcome = std::move(outcome);
  done.state = State::done;
  changed_.notify_all();
}

}  // namespace tessel::install
