// The page window both shells run, over a fake toolkit whose UI thread is a plain task loop: what
// reaches the page and the commands around a close, and how the process ends in every state.
#include "shell/page_window.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "support/fake_shell.h"

namespace tessel::shell {
namespace {

using namespace std::chrono_literals;
using testing::RecordingReply;
using testing::ReplySlot;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// How the fake ends the process: by unwinding the thread that ends it.
struct ProcessEnded {};

// A toolkit whose UI thread runs posted tasks until its loop is stopped or the process "ends",
// recording the widget work it is asked for. Ends the process as AppKit does: terminate() asks
// the page window whether to quit and, when the answer is now, the application ends through
// PageWindow::exit_now().
class FakeToolkit final : public PageWindowToolkit {
 public:
  ~FakeToolkit() override { stop_loop(); }

  void attach(PageWindow& page) { page_ = &page; }

  void start_loop() {
    loop_ = std::thread([this] { run_loop(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return loop_id_ != std::thread::id(); });
  }
  // Waits for the loop to end by itself (stopped, or the process ended).
  void join_loop() {
    if (loop_.joinable()) loop_.join();
  }
  void stop_loop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    if (loop_.joinable()) loop_.join();
  }

  // Runs `task` on the UI thread and waits for it (and for whatever it posted before it).
  void run_on_ui(std::function<void()> task) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    post([task = std::move(task), done] {
      task();
      done->set_value();
    });
    ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
  }
  // Waits until every task posted so far has run.
  void settle() {
    run_on_ui([] {});
  }

  // The status the process ended with, if it did.
  std::optional<int> ending() const {
    std::lock_guard lock(mutex_);
    return ending_;
  }
  std::vector<std::string> page_calls() const {
    std::lock_guard lock(mutex_);
    return page_calls_;
  }
  int count(std::string_view what) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& done : done_) n += done == what ? 1 : 0;
    return n;
  }

  bool on_ui_thread() const override { return running_loop == this; }
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
  }
  std::string page_address() const override { return "app://localhost/index.html"; }
  void call_in_page(const PageCall& call) override {
    std::lock_guard lock(mutex_);
    page_calls_.emplace_back(call.body);
  }
  void reload_page() override { record("reload"); }
  void resize_window(int, int) override { record("resize"); }
  void close_window() override {
    record("close");
    page_->on_window_closed();
  }
  void release_page() override { record("release"); }
  void stop_event_loop() override {
    record("stop");
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  void terminate(int) override {
    if (page_->on_quit_request() != PageWindow::QuitAnswer::now) return;
    record("terminate");
    page_->exit_now();
  }
  [[noreturn]] void exit_now(int status) override {
    {
      std::lock_guard lock(mutex_);
      if (!ending_) ending_ = status;
    }
    throw ProcessEnded{};
  }

 private:
  void record(std::string what) {
    std::lock_guard lock(mutex_);
    done_.push_back(std::move(what));
  }

  void run_loop() {
    running_loop = this;
    std::unique_lock lock(mutex_);
    loop_id_ = std::this_thread::get_id();
    changed_.notify_all();
    while (true) {
      changed_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
      if (stopped_) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (const ProcessEnded&) {
        lock.lock();
        stopped_ = true;  // nothing runs in an ended process
        return;
      }
      lock.lock();
    }
  }

  PageWindow* page_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;
  std::thread::id loop_id_;
  std::thread loop_;
  std::optional<int> ending_;
  // The fake whose loop runs on this thread (thread ids are reused once a thread is joined).
  static thread_local const FakeToolkit* running_loop;
  std::vector<std::string> page_calls_;
  std::vector<std::string> done_;
};

thread_local const FakeToolkit* FakeToolkit::running_loop = nullptr;

std::string message(std::string_view fields) {
  return "{" + std::string(fields) + R"(,"token":")" + std::string(kToken) + R"("})";
}
const std::string kLogCall = message(R"("kind":"invoke","command":"log","args":{"message":"hi"})");
constexpr std::string_view kEmitBody = "window.__TESSEL_NATIVE__?.emit(event, payload)";
constexpr std::string_view kCloseRequestBody = "window.__TESSEL_NATIVE__?.closeRequested()";

// A page window on the fake toolkit, with a command handler that records the calls.
struct Harness {
  explicit Harness(std::chrono::milliseconds end_grace = 10s)
      : page(toolkit, std::string(kToken), end_grace) {
    toolkit.attach(page);
    page.set_command_handler(
        [this](std::string_view name, const nlohmann::json&, std::unique_ptr<CommandReply> reply) {
          commands.emplace_back(name);
          reply->resolve(nullptr);
        });
  }
  ~Harness() { toolkit.stop_loop(); }

  // Posts `text` from the page's main frame on the UI thread and gives back its settlement.
  testing::Settlement post_message(const std::string& text) {
    auto slot = std::make_shared<ReplySlot>();
    toolkit.run_on_ui([&] { page.on_message(text, true, std::make_unique<RecordingReply>(slot)); });
    return slot->get();
  }
  void hold_close() {
    post_message(message(R"("kind":"window","op":"intercept_close","on":true)"));
  }
  int events_heard() const {
    int n = 0;
    for (const auto& body : toolkit.page_calls()) n += body == kEmitBody ? 1 : 0;
    return n;
  }
  // Emits from a thread of its own, as installation tasks do.
  void emit_from_worker() {
    std::thread([this] { page.emit("install_state_changed", {{"state", "Parsing"}}); }).join();
    toolkit.settle();
  }
  // end_process from a worker; the status the process ended with (-1: it did not end).
  int end_from_worker(int status) {
    std::thread([this, status] {
      try {
        page.end_process(status);
      } catch (const ProcessEnded&) {
      }
    }).join();
    return toolkit.ending().value_or(-1);
  }

  FakeToolkit toolkit;
  PageWindow page;
  std::vector<std::string> commands;  // UI thread
};

TEST(PageWindow, AfterTheMainWindowClosesNoMessageReachesACommandAndNoEventReachesThePage) {
  struct Case {
    std::string_view how;
    bool page_holds_close;
    std::function<void(Harness&)> close;
    bool ends_loop;
  };
  const Case cases[] = {
      {"close button", false,
       [](Harness& h) {
         h.toolkit.run_on_ui([&] {
           if (h.page.on_close_button()) h.toolkit.close_window();
         });
       },
       true},
      {"the page's own close", true,
       [](Harness& h) { h.post_message(message(R"("kind":"window","op":"close")")); }, true},
      {"quit_app from a worker", true,
       [](Harness& h) {
         std::thread([&] { h.page.close_main_window(); }).join();
         h.toolkit.settle();
       },
       false},
      {"the system's quit", false,
       [](Harness& h) {
         h.toolkit.run_on_ui([&] {
           EXPECT_EQ(h.page.on_quit_request(), PageWindow::QuitAnswer::cancel)
               << "start-up ends the process after the loop";
         });
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Harness h;
    h.toolkit.start_loop();
    if (c.page_holds_close) h.hold_close();
    ASSERT_TRUE(h.post_message(kLogCall).value.has_value());
    h.emit_from_worker();
    ASSERT_EQ(h.commands.size(), 1u);
    ASSERT_EQ(h.events_heard(), 1);

    c.close(h);
    if (c.ends_loop) {
      h.toolkit.join_loop();
      // The toolkit may still hand over what it had in hand when its loop stopped.
      auto slot = std::make_shared<ReplySlot>();
      h.page.on_message(kLogCall, true, std::make_unique<RecordingReply>(slot));
      EXPECT_EQ(slot->get().rejection, std::string(kWindowClosed));
    } else {
      EXPECT_EQ(h.post_message(kLogCall).rejection, std::string(kWindowClosed));
      h.emit_from_worker();
    }
    EXPECT_EQ(h.toolkit.count("close"), 1);
    EXPECT_EQ(h.toolkit.count("release"), 1) << "the page is let go with its window";
    EXPECT_EQ(h.toolkit.count("stop"), c.ends_loop ? 1 : 0);
    EXPECT_EQ(h.commands.size(), 1u) << "no command after the close";
    EXPECT_EQ(h.events_heard(), 1) << "no event after the close";
  }
}

TEST(PageWindow, AnEventEmittedBeforeTheQuitButDeliveredAfterItIsDropped) {
  Harness h;
  h.toolkit.start_loop();
  std::promise<void> release;
  // Holds the UI thread while a worker's event and the quit queue up behind it.
  h.toolkit.post([gate = release.get_future().share()] { gate.wait(); });
  std::thread([&h] {
    h.page.emit("install_finished", {{"error", false}});
    h.page.close_main_window();
  }).join();
  release.set_value();
  h.toolkit.settle();
  EXPECT_EQ(h.events_heard(), 0);
  EXPECT_EQ(h.toolkit.count("close"), 1);
}

TEST(PageWindow, AWebProcessThatEndsIsReloadedOnceThenHearsNothing) {
  Harness h;
  h.toolkit.start_loop();
  h.toolkit.run_on_ui([&h] { h.page.on_web_process_ended("crashed"); });
  EXPECT_EQ(h.toolkit.count("reload"), 1);
  h.emit_from_worker();
  EXPECT_EQ(h.events_heard(), 1) << "the reloaded page";

  h.toolkit.run_on_ui([&h] { h.page.on_web_process_ended("crashed"); });
  EXPECT_EQ(h.toolkit.count("reload"), 1);
  EXPECT_FALSE(h.page.page_available());
  h.emit_from_worker();
  EXPECT_EQ(h.events_heard(), 1);
}

TEST(PageWindow, TheSystemsQuitAsksAPageThatHoldsTheWindow) {
  Harness h;
  h.toolkit.start_loop();
  h.hold_close();
  h.toolkit.run_on_ui(
      [&h] { EXPECT_EQ(h.page.on_quit_request(), PageWindow::QuitAnswer::cancel); });
  ASSERT_FALSE(h.toolkit.page_calls().empty());
  EXPECT_EQ(h.toolkit.page_calls().back(), kCloseRequestBody);
  EXPECT_EQ(h.toolkit.count("close"), 0);
}

// While the loop runs, the UI thread ends the process the platform's way (its quit request is
// answered "now"), whatever the page wanted; the worker's own bound (10 s) is there only so that
// a fault fails instead of hanging.
TEST(PageWindowEndProcess, FromAWorkerTheUiThreadEndsItInEveryStateOfTheWindow) {
  struct Case {
    std::string_view state;
    std::function<void(Harness&)> prepare;
  };
  const Case cases[] = {
      {"page loaded, holding the close button", [](Harness& h) { h.hold_close(); }},
      {"main window closed for quitting",
       [](Harness& h) {
         h.hold_close();
         h.page.close_main_window();
         h.toolkit.settle();
       }},
      {"page lost for good",
       [](Harness& h) {
         h.toolkit.run_on_ui([&] {
           h.page.on_web_process_ended("crashed");
           h.page.on_web_process_ended("crashed");
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    Harness h;
    h.toolkit.start_loop();
    c.prepare(h);
    EXPECT_EQ(h.end_from_worker(3), 3);
    EXPECT_EQ(h.toolkit.count("terminate"), 1)
        << "the platform's way: its quit request answered now";
    EXPECT_TRUE(h.page.ending());
  }
}

// With no loop to answer, the worker ends the process itself after a short bound.
TEST(PageWindowEndProcess, FromAWorkerWithNoLoopTheWorkerEndsIt) {
  Harness before(100ms);
  EXPECT_EQ(before.end_from_worker(4), 4) << "before the loop runs";
  EXPECT_EQ(before.toolkit.count("terminate"), 0);

  Harness after(100ms);
  after.toolkit.start_loop();
  after.toolkit.run_on_ui([&after] {
    if (after.page.on_close_button()) after.toolkit.close_window();
  });
  after.toolkit.join_loop();
  EXPECT_EQ(after.end_from_worker(5), 5) << "after the loop stopped";
  EXPECT_EQ(after.toolkit.count("terminate"), 0);
}

TEST(PageWindowEndProcess, OnTheUiThreadItEndsThere) {
  Harness h;
  h.toolkit.start_loop();
  h.hold_close();
  h.toolkit.post([&h] { h.page.end_process(6); });
  h.toolkit.join_loop();
  EXPECT_EQ(h.toolkit.ending(), 6);
  EXPECT_EQ(h.toolkit.count("terminate"), 1);
}

}  // namespace
}  // namespace tessel::shell
