// FakeShell and RecordingReply: the window shell's seams, recording what the commands did.
// Thread-safe, since asynchronous commands call them from task threads.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace tessel::testing {

// Calls may arrive on several threads, so the recorded lists and the close counter are touched
// only under the mutex. The getters return copies, which a test can examine while other threads go
// on recording.
class FakeShell : public shell::Shell {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  void load_tracer_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    tracer_urls_.push_back(url);
  }
  void close_main_window() override {
    std::lock_guard lock(mutex_);
    ++close_calls_;
  }

  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> tracer_urls() const {
    std::lock_guard lock(mutex_);
    return tracer_urls_;
  }
  int close_calls() const {
    std::lock_guard lock(mutex_);
    return close_calls_;
  }
  bool page_available() const override { return page_available_.load(); }
  // One way: nothing here makes the page available again. Calls made afterwards are still
  // recorded.
  void lose_page() { page_available_.store(false); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
  std::vector<std::string> tracer_urls_;
  int close_calls_ = 0;
  std::atomic<bool> page_available_{true};
};

// What a page call was settled with: a value, a rejection, or nothing yet.
struct Settlement {
  std::optional<nlohmann::json> value;
  std::optional<std::string> rejection;
  // A resolved JSON null counts as settled, since the optional then holds a value.
  bool settled() const { return value.has_value() || rejection.has_value(); }
};

// Holds the outcome of one reply. A second settlement replaces the first but still raises the
// count, so a test can detect a double reply by checking that count() is 1.
class ReplySlot {
 public:
  void set(Settlement settlement) {
    std::lock_guard lock(mutex_);
    ++count_;
    settlement_ = std::move(settlement);
  }
  Settlement get() const {
    std::lock_guard lock(mutex_);
    return settlement_;
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  Settlement settlement_;
  int count_ = 0;
};

// Writes its outcome to a shared slot, so a test holding the same slot can read the result after
// the reply object itself is destroyed.
class RecordingReply : public shell::CommandReply {
 public:
  explicit RecordingReply(std::shared_ptr<ReplySlot> slot) : slot_(std::move(slot)) {}
  void resolve(const nlohmann::json& value) override { slot_->set({.value = value}); }
  void reject(const std::string& message) override { slot_->set({.rejection = message}); }

 private:
  std::shared_ptr<ReplySlot> slot_;
};

}  // namespace tessel::testing
