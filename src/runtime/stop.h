// The one way to stop work: a StopSource asks once, every StopToken made from it sees the request,
// and a StopCallback runs its function when the request comes (at once if it came already). A
// blocking call takes a StopToken and registers a callback that wakes it: a condition variable
// (StopAwareLock), a transfer's poll, a child process. Thread-safe.
//
// Where callbacks run: request_stop() runs every registered callback on its own calling thread,
// one after the other, before it returns; a callback registered after the request runs at once in
// the StopCallback's constructor, on the registering thread. So never request a stop while holding
// a lock that a callback takes, and never register or destroy a StopCallback whose function takes
// a lock the registering or destroying thread holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "util/mutex.h"

namespace tessel::runtime {

namespace detail {
struct StopState;
}  // namespace detail

// Sees whether a stop was requested. A default token never stops.
class StopToken {
 public:
  StopToken() = default;
  bool stop_requested() const;
  // False for a token that can never stop.
  bool stop_possible() const { return state_ != nullptr; }

 private:
  friend class StopSource;
  friend class StopCallback;
  explicit StopToken(std::shared_ptr<detail::StopState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::StopState> state_;
};

// Requests the stop. Copies share one state.
class StopSource {
 public:
  StopSource();
  // True for the call that made the request, false when it had been made already. Runs every
  // callback on this thread before returning: hold no lock a callback takes.
  bool request_stop();
  bool stop_requested() const;
  StopToken token() const { return StopToken(state_); }

 private:
  std::shared_ptr<detail::StopState> state_;
};

// Runs `on_stop` once when the token's stop is requested, on the requesting thread, or at once on
// this one when it already was. Once the destructor returns, `on_stop` is not running and never
// will, and its captures are gone: the destructor waits for a run on another thread to end. A
// callback may destroy its own registration, and its captures may own it.
class StopCallback {
 public:
  StopCallback(const StopToken& token, std::function<void()> on_stop);
  ~StopCallback();
  StopCallback(const StopCallback&) = delete;
  StopCallback& operator=(const StopCallback&) = delete;

 private:
  std::shared_ptr<detail::StopState> state_;
  std::uint64_t id_ = 0;
};

// A source that also stops when `parent` does: a part of a run stops with the whole.
class LinkedStopSource {
 public:
  explicit LinkedStopSource(const StopToken& parent)
      : link_(parent, [source = source_]() mutable { source.request_stop(); }) {}
  bool request_stop() { return source_.request_stop(); }
  bool stop_requested() const { return source_.stop_requested(); }
  StopToken token() const { return source_.token(); }

 private:
  StopSource source_;
  StopCallback link_;  // after source_, which it copies
};

}  // namespace tessel::runtime
