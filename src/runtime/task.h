// Task<T>: a function running on its own thread, owned by the handle. join() waits for it and
// gives its value, or an error when the function ended by throwing or its thread could not be
// created. A handle that is dropped without join() still waits for the thread, so no thread ever
// outlives its owner.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "util/result.h"

namespace tessel::runtime {

// Runs on the spawning thread just before a task's thread is created. Throwing std::system_error
// there fails the start as the system's refusal to create a thread does; tests inject such
// failures through it.
using StartHook = std::function<void()>;

template <typename T>
class Task {
 public:
  Task() = default;
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      wait();
      thread_ = std::move(other.thread_);
      outcome_ = std::move(other.outcome_);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { wait(); }

  // Never throws for want of a thread: the task then has no thread, its body is destroyed before
  // spawn returns (closing whatever channels it held), and join() gives the failure.
  template <typename F>
  static Task spawn(F&& body, const StartHook& before_start = {}) {
    Task task;
    task.outcome_ = std::make_unique<Outcome>();
    auto run = [outcome = task.outcome_.get(), body = std::forward<F>(body)]() mutable {
      try {
        if constexpr (std::is_void_v<T>) {
          body();
        } else {
          outcome->value.emplace(body());
        }
      } catch (const std::exception& e) {
        outcome->failure = std::string("task ended abnormally: ") + e.what();
      } catch (...) {
        outcome->failure = "task ended abnormally";
      }
    };
    try {
      if (before_start) before_start();
      task.thread_ = std::thread(std::move(run));
    } catch (const std::system_error& e) {
      task.outcome_->failure = std::string("cannot start a thread: ") + e.what();
    }
    return task;
  }

  // False when the thread could not be created (or the task was joined already).
  bool started() const { return thread_.joinable(); }

  Result<T> join() {
    wait();
    if (!outcome_) return make_error("task was never started");
    Outcome outcome = std::move(*outcome_);
    outcome_.reset();
    if (!outcome.failure.empty()) return make_error(std::move(outcome.failure));
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*outcome.value);
    }
  }

 private:
  struct VoidOutcome {
    std::string failure;
  };
  struct ValueOutcome {
    std::optional<T> value;
    std::string failure;
  };
  using Outcome = std::conditional_t<std::is_void_v<T>, VoidOutcome, ValueOutcome>;

  void wait() {
    if (thread_.joinable()) thread_.join();
  }

  std::thread thread_;
  std::unique_ptr<Outcome> outcome_;
};

}  // namespace tessel::runtime
