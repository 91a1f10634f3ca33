// MacShell: the window shell on Cocoa and WKWebView (macOS 11 or later). It owns the main window
// with the page, the hidden tracking view and the event loop; what it decides, it decides through
// the shared shell pieces. Construct, run() and destroy on the main thread; emit(),
// close_main_window(), end_process() and dispatch() may be called from any thread.
// Objective-C++ with ARC.
#pragma once

#import <Cocoa/Cocoa.h>
#import <WebKit/WebKit.h>

#include <atomic>
#include <functional>
#include <string>

#include "shell/main_window_state.h"
#include "shell/window_shell.h"

@class TesselShellDelegate;

namespace tessel::shell {

class MacShell final : public WindowShell {
 public:
  explicit MacShell(ShellConfig config);

  void set_command_handler(CommandHandler handler) override {
    command_handler_ = std::move(handler);
  }
  Result<void> run() override;
  [[noreturn]] void end_process(int status) override;

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void load_tracer_url(const std::string& url) override;
  void close_main_window() override;
  bool page_available() const override { return state_.page_available(); }

  // Runs `task` on the main thread: at once when called there, else from the event loop.
  void dispatch(std::function<void()> task);

  // From the delegates; main thread.
  void on_message(WKScriptMessage* message, void (^reply)(id, NSString*));
  void on_web_content_ended();
  bool on_close_button();  // whether the window may close now
  void on_main_window_closed();
  NSApplicationTerminateReply on_terminate_request();
  [[noreturn]] void on_terminate();

 private:
  void create_main_window();
  void create_tracer_view();
  void stop_event_loop();

  ShellConfig config_;
  CommandHandler command_handler_;
  std::string bridge_token_;
  MainWindowState state_;
  std::atomic<int> exit_status_{0};
  bool running_ = false;
  bool main_open_ = false;
  // Strong references: AppKit and WebKit hold their delegates weakly.
  TesselShellDelegate* delegate_ = nil;
  id<WKNavigationDelegate, WKUIDelegate> main_guard_ = nil;
  id<WKNavigationDelegate, WKUIDelegate> tracer_guard_ = nil;
  NSWindow* window_ = nil;
  WKWebView* main_view_ = nil;
  WKWebView* tracer_view_ = nil;
};

}  // namespace tessel::shell
