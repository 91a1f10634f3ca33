// GtkShell: the window shell on GTK 3 and WebKitGTK. It owns the main window with the page,
// the hidden tracking window and the event loop. Construct, run() and destroy on the main
// thread; emit(), close_main_window(), end_process() and dispatch() may be called from any
// thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "shell/bridge_message.h"
#include "shell/main_window_state.h"
#include "shell/page_calls.h"
#include "shell/tracking_loads.h"
#include "shell/window_shell.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

namespace tessel::shell {

class GtkShell final : public WindowShell {
 public:
  // Opens the display.
  static Result<std::unique_ptr<GtkShell>> create(ShellConfig config);
  ~GtkShell() override;

  void set_command_handler(CommandHandler handler) override {
    command_handler_ = std::move(handler);
  }
  Result<void> run() override;
  [[noreturn]] void end_process(int status) override { end_process_now(status); }

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void load_tracer_url(const std::string& url) override;
  void close_main_window() override;
  bool page_available() const override { return state_.page_available(); }

  // Runs `task` on the main thread: at once when called there, else from the event loop.
  void dispatch(std::function<void()> task);

  // For the window-shell internals (signal handlers).
  struct Internals;

 private:
  explicit GtkShell(ShellConfig config);
  Result<void> create_main_window();
  Result<void> create_tracer_window();
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void on_web_process_terminated(int reason);
  // Starts the tracking view's load of `url`, with a timer that lets the next one go after a
  // while.
  void start_tracer_load(const std::string& url);
  void tracer_load_done();

  ShellConfig config_;
  CommandHandler command_handler_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebContext* tracker_context_ = nullptr;
  std::string bridge_token_;
  GtkWidget* main_window_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  GtkWidget* tracer_window_ = nullptr;
  WebKitWebView* tracer_view_ = nullptr;
  TrackingLoads tracer_loads_;
  unsigned tracer_timer_ = 0;  // lets the next tracking load go when the current one lingers
  std::thread::id main_thread_ = std::this_thread::get_id();
  MainWindowState state_;
};

}  // namespace tessel::shell
