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

#include "shell/page_window_shell.h"

@class TesselShellDelegate;

namespace tessel::shell {

class MacShell final : private PageWindowToolkit, private TrackingToolkit, public PageWindowShell {
 public:
  explicit MacShell(ShellConfig config);
  ~MacShell() override;

  Result<void> run() override;

  // From the application's delegate once it has finished launching; main thread.
  void on_launched();

 private:
  void create_main_window();
  void create_tracer_view();
  bool has_tracking_view() const override { return tracer_view_ != nil; }

  // TrackingToolkit
  void load_tracking_address(const std::string& url) override;
  void start_tracking_timer(std::chrono::milliseconds delay, std::function<void()> task) override;
  void stop_tracking_timer() override;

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
  bool running_ = false;
  // Strong references: AppKit and WebKit hold their delegates weakly.
  TesselShellDelegate* delegate_ = nil;
  id<WKNavigationDelegate, WKUIDelegate> main_guard_ = nil;
  id<WKNavigationDelegate, WKUIDelegate> tracer_guard_ = nil;
  NSWindow* window_ = nil;
  WKWebView* main_view_ = nil;  // nil once the main window has closed
  WKUserContentController* main_content_ = nil;
  WKWebView* tracer_view_ = nil;
  NSTimer* tracer_timer_ = nil;  // the current load's patience
  // Keeps App Nap from slowing the installation while the window is hidden or minimised.
  id<NSObject> activity_ = nil;
};

}  // namespace tessel::shell
