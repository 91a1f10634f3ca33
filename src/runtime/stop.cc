#include "runtime/stop.h"

namespace tessel::runtime {
namespace detail {

struct StopState {
  std::atomic<bool> requested{false};
  util::Mutex mutex;
  util::CondVar callback_done{mutex};
  std::map<std::uint64_t, std::function<void()>> callbacks GUARDED_BY(mutex);
  std::uint64_t next_id GUARDED_BY(mutex) = 1;
  // The callback being run by request_stop, and on which thread.
  std::uint64_t running GUARDED_BY(mutex) = 0;
  std::thread::id running_on GUARDED_BY(mutex);
};

}  // namespace detail

bool StopToken::stop_requested() const {
  return state_ && state_->requested.load(std::memory_order_acquire);
}

StopSource::StopSource() : state_(std::make_shared<detail::StopState>()) {}

bool StopSource::stop_requested() const {
  return state_->requested.load(std::memory_order_acquire);
}

bool StopSource::request_stop() {
  // Held here: a callback may end whatever owns this source and every registration on it.
  const auto held = state_;
  auto& state = *held;
  util::MutexLock lock(state.mutex);
  if (state.requested.exchange(true, std::memory_order_acq_rel)) return false;
  // One at a time, with the lock released, so a callback may take locks of its own and a
  // StopCallback being destroyed meanwhile can tell whether to wait for it.
  while (!state.callbacks.empty()) {
    auto first = state.callbacks.begin();
    auto on_stop = std::move(first->second);
    state.running = first->first;
    state.running_on = std::this_thread::get_id();
    state.callbacks.erase(first);
    lock.unlock();
    on_stop();
    // Its captures go with the lock released: they may own a registration on this source, whose
    // destructor takes the lock.
    on_stop = nullptr;
    lock.lock();
    state.running = 0;
    state.callback_done.notify_all();
  }
  return true;
}

StopCallback::StopCallback(const StopToken& token, std::function<void()> on_stop)
    : state_(token.state_) {
  if (!state_) return;
  {
    util::MutexLock lock(state_->mutex);
    if (!state_->requested.load(std::memory_order_acquire)) {
      id_ = state_->next_id++;
      state_->callbacks.emplace(id_, std::move(on_stop));
      return;
    }
  }
  on_stop();
}

StopCallback::~StopCallback() {
  if (id_ == 0) return;
  // Destroyed after the lock is let go, as request_stop() does with one it ran.
  std::function<void()> never_run;
  util::MutexLock lock(state_->mutex);
  if (auto found = state_->callbacks.find(id_); found != state_->callbacks.end()) {
    never_run = std::move(found->second);
    state_->callbacks.erase(found);
    return;
  }
  // Running now: on this thread it is the callback destroying itself; elsewhere, wait for it.
  while (state_->running == id_ && state_->running_on != std::this_thread::get_id()) {
    state_->callback_done.wait();
  }
}

}  // namespace tessel::runtime
