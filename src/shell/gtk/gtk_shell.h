// GtkShell: the window shell on GTK 3 and WebKitGTK. It owns the main window with the page,
// the hidden tracking window and the event loop, and does the widget work of the shared page
// window (PageWindow). Construct, run() and destroy on the main thread; emit(),
// close_main_window(), end_process() and dispatch() may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/file_lock.h"
#include "shell/page_window_shell.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

namespace tessel::shell {

class GtkShell final : private PageWindowToolkit, private TrackingToolkit, public PageWindowShell {
 public:
  // Opens the display.
  static Result<std::unique_ptr<GtkShell>> create(ShellConfig config);
  ~GtkShell() override;

  Result<void> run() override;

  // For the window-shell internals (signal handlers).
  struct Internals;

 private:
  explicit GtkShell(ShellConfig config);
  Result<void> create_main_window();
  Result<void> create_tracer_window();
  bool has_tracking_view() const override { return tracer_view_ != nullptr; }

  // TrackingToolkit
  void load_tracking_address(const std::string& url) override;
  void start_tracking_timer(std::chrono::milliseconds delay, std::function<void()> task) override;
  void stop_tracking_timer() override;

  // PageWindowToolkit
  bool on_ui_thread() const override { return std::this_thread::get_id() == main_thread_; }
  void post(std::function<void()> task) override;
  std::string page_address() const override;
  void call_in_page(const PageCall& call) override;
  void reload_page() override;
  void resize_window(int width, int height) override;
  void close_window() override;
  void release_page() override;
  void stop_event_loop() override;
  void terminate(int) override {}
  [[noreturn]] void exit_now(int status) override { end_process_now(status); }

  ShellConfig config_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebContext* tracker_context_ = nullptr;
  // Held while the tracking view keeps its data in config_.tracker_data_dir.
  std::optional<platform::FileLock> tracker_lock_;
  GtkWidget* main_window_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  GtkWidget* tracer_window_ = nullptr;
  WebKitWebView* tracer_view_ = nullptr;
  unsigned tracer_timer_ = 0;  // lets the next tracking load go when the current one lingers
  std::function<void()> tracer_timer_task_;
  std::thread::id main_thread_ = std::this_thread::get_id();
};

}  // namespace tessel::shell
