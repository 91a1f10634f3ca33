// A bounded multi-producer, single-consumer channel with close semantics. Senders wait while
// it is full; the receiver waits while it is empty. It closes for the receiver when every
// Sender is gone, and for the senders when the Receiver is gone. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "util/result.h"

namespace tessel::runtime {

namespace detail {

template <typename T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable not_full;
  std::condition_variable not_empty;
  std::deque<T> items;
  std::size_t capacity;
  std::size_t senders = 0;
  bool receiver_alive = true;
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

  // Waits while the channel is full. Fails once the receiver is gone.
  Result<void> send(T value) const {
    if (!state_) return make_error("channel closed");
    std::unique_lock lock(state_->mutex);
    state_->not_full.wait(
        lock, [&] { return !state_->receiver_alive || state_->items.size() < state_->capacity; });
    if (!state_->receiver_alive) return make_error("channel closed");
    state_->items.push_back(std::move(value));
    state_->not_empty.notify_one();
    return {};
  }

  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    // The state must outlive the lock taken on it, so it is released after the unlock.
    auto state = std::move(state_);
    if (!state) return;
    std::lock_guard lock(state->mutex);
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

  // The next item; nothing once the channel is empty and every sender is gone.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->not_empty.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
    return take_front();
  }

  // The next item, waiting no later than `deadline`: nothing when the time ran out first, or
  // when the channel is empty and every sender is gone (`closed` then tells).
  std::optional<T> receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    state_->not_empty.wait_until(lock, deadline,
                                 [&] { return !state_->items.empty() || state_->senders == 0; });
    return take_front();
  }

  // Empty, and no sender will add anything.
  bool closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.empty() && state_->senders == 0;
  }

  // Refuses further sends; items already queued are dropped.
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->items.clear();
    state_->not_full.notify_all();
  }

 private:
  // With the lock held: the first item, making room for a waiting sender.
  std::optional<T> take_front() {
    if (state_->items.empty()) return std::nullopt;
    T value = std::move(state_->items.front());
    state_->items.pop_front();
    state_->not_full.notify_one();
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
