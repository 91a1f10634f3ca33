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
#include "shell/page_window.h"
#include "shell/page_window_toolkit.h"
#include "shell/tracking_loads.h"
#include "shell/window_shell.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

namespace tessel::shell {

class GtkShell final : public WindowShell, private PageWindowToolkit {
 public:
  // Opens the display.
  static Result<std::unique_ptr<GtkShell>> create(ShellConfig config);
  ~GtkShell() override;

  void set_command_handler(CommandHandler handler) override {
    page_.set_command_handler(std::move(handler));
  }
  Result<void> run() override;
  [[noreturn]] void end_process(int status) override { page_.end_process(status); }

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    page_.emit(event, payload);
  }
  void load_tracer_url(const std::string& url) override;
  void close_main_window() override { page_.close_main_window(); }
  bool page_available() const override { return page_.page_available(); }

  // Runs `task` on the main thread: at once when called there, else from the event loop.
  void dispatch(std::function<void()> task) { page_.dispatch(std::move(task)); }

  // For the window-shell internals (signal handlers).
  struct Internals;

 private:
  explicit GtkShell(ShellConfig config);
  Result<void> create_main_window();
  Result<void> create_tracer_window();
  // Starts the tracking view's load of `url`, with a timer that lets the next one go after a
  // while.
  void start_tracer_load(const std::string& url);
  void tracer_load_done();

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
  PageWindow page_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebContext* tracker_context_ = nullptr;
  // Held while the tracking view keeps its data in config_.tracker_data_dir.
  std::optional<platform::FileLock> tracker_lock_;
  GtkWidget* main_window_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  GtkWidget* tracer_window_ = nullptr;
  WebKitWebView* tracer_view_ = nullptr;
  TrackingLoads tracer_loads_;
  unsigned tracer_timer_ = 0;  // lets the next tracking load go when the current one lingers
  std::thread::id main_thread_ = std::this_thread::get_id();
};

}  // namespace tessel::shell
