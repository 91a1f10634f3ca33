// MacShell: the window shell on Cocoa and WKWebView (macOS 11 or later). It owns the main window
// with the page, the hidden tracking view and the event loop, and does the widget work of the
// shared page window (PageWindow), which decides everything. Construct, run() and destroy on
// the main thread; emit(), close_main_window(), end_process() and dispatch() may be called from
// any thread. Objective-C++ with ARC.
#pragma once

#import <Cocoa/Cocoa.h>
#import <WebKit/WebKit.h>

#include <functional>
#include <string>

#include "shell/page_window.h"
#include "shell/page_window_toolkit.h"
#include "shell/tracking_loads.h"
#include "shell/window_shell.h"

@class TesselShellDelegate;

namespace tessel::shell {

class MacShell final : public WindowShell, private PageWindowToolkit {
 public:
  explicit MacShell(ShellConfig config);
  ~MacShell() override;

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

  // The page window, for the delegates; main thread.
  PageWindow& page() { return page_; }
  // From the application's delegate once it has finished launching; main thread.
  void on_launched();
  // From the tracking view's delegate: its current load was answered or failed; main thread.
  void tracer_load_done();

 private:
  void create_main_window();
  void create_tracer_view();
  void start_tracer_load(const std::string& url);

  // PageWindowToolkit
  bool on_ui_thread() const override { return [NSThread isMainThread]; }
  void post(std::function<void()> task) override;
  std::string page_address() const override;
  void call_in_page(const PageCall& call) override;
  void reload_page() override;
  void resize_window(int width, int height) override;
  void close_window() override;
  void release_page() override;
  void stop_event_loop() override;
  void terminate(int status) override;
  [[noreturn]] void exit_now(int status) override { end_process_now(status); }

  ShellConfig config_;
  PageWindow page_;
  bool running_ = false;
  // Strong references: AppKit and WebKit hold their delegates weakly.
  TesselShellDelegate* delegate_ = nil;
  id<WKNavigationDelegate, WKUIDelegate> main_guard_ = nil;
  id<WKNavigationDelegate, WKUIDelegate> tracer_guard_ = nil;
  NSWindow* window_ = nil;
  WKWebView* main_view_ = nil;  // nil once the main window has closed
  WKUserContentController* main_content_ = nil;
  WKWebView* tracer_view_ = nil;
  TrackingLoads tracer_loads_;
  NSTimer* tracer_timer_ = nil;  // the current load's patience
  // Keeps App Nap from slowing the installation while the window is hidden or minimised.
  id<NSObject> activity_ = nil;
};

}  // namespace tessel::shell
