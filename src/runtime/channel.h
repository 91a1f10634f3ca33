// A bounded multi-producer, single-consumer channel with close semantics. Senders wait while
// it is full; the receiver waits while it is empty; a stop ends either wait. It closes for the
// receiver when every Sender is gone, and for the senders when the Receiver is gone. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "runtime/stop.h"
#include "runtime/stop_aware_lock.h"
#include "util/mutex.h"
#include "util/result.h"

namespace tessel::runtime {

namespace detail {

template <typename T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}
  util::Mutex mutex;
  util::CondVar not_full{mutex};
  util::CondVar not_empty{mutex};
  std::deque<T> items GUARDED_BY(mutex);
  const std::size_t capacity;
  std::size_t senders GUARDED_BY(mutex) = 0;
  bool receiver_alive GUARDED_BY(mutex) = true;
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    attach();
  }
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Waits while the channel is full. Fails once the receiver is gone, or `stop` is requested.
  Result<void> send(T value, const StopToken& stop = {}) const {
    if (!state_) return make_error("channel closed");
    auto& state = *state_;
    StopAwareLock lock(state.mutex, state.not_full, stop);
    lock.wait([&state]() REQUIRES(state.mutex) {
      return !state.receiver_alive || state.items.size() < state.capacity;
    });
    if (!state.receiver_alive) return make_error("channel closed");
    if (state.items.size() >= state.capacity) return make_error("stopped");
    state.items.push_back(std::move(value));
    state.not_empty.notify_one();
    return {};
  }

  bool is_closed() const {
    if (!state_) return true;
    util::MutexLock lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  void attach() {
    if (!state_) return;
    util::MutexLock lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    // The state must outlive the lock taken on it, so it is released after the unlock.
    auto state = std::move(state_);
    if (!state) return;
    util::MutexLock lock(state->mutex);
    if (--state->senders == 0) state->not_empty.notify_all();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The next item; nothing once the channel is empty and every sender is gone, or once `stop`
  // is requested.
  std::optional<T> receive(const StopToken& stop = {}) {
    auto& state = *state_;
    StopAwareLock lock(state.mutex, state.not_empty, stop);
    lock.wait([&state]()
                  REQUIRES(state.mutex) { return !state.items.empty() || state.senders == 0; });
    return take_front(state);
  }

  // The next item, waiting no later than `deadline`: nothing when the time ran out first, or
  // when the channel is empty and every sender is gone (`closed` then tells).
  std::optional<T> receive_until(std::chrono::steady_clock::time_point deadline) {
    auto& state = *state_;
    util::MutexLock lock(state.mutex);
    while (state.items.empty() && state.senders > 0) {
      if (!state.not_empty.wait_until(deadline)) break;
    }
    return take_front(state);
  }

  // Empty, and no sender will add anything.
  bool closed() const {
    util::MutexLock lock(state_->mutex);
    return state_->items.empty() && state_->senders == 0;
  }

  // Refuses further sends; items already queued are dropped.
  void close() {
    if (!state_) return;
    util::MutexLock lock(state_->mutex);
    state_->receiver_alive = false;
    state_->items.clear();
    state_->not_full.notify_all();
  }

 private:
  // The first item, making room for a waiting sender.
  static std::optional<T> take_front(detail::ChannelState<T>& state) REQUIRES(state.mutex) {
    if (state.items.empty()) return std::nullopt;
    T value = std::move(state.items.front());
    state.items.pop_front();
    state.not_full.notify_one();
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tessel::runtime
