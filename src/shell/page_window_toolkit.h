// PageWindowToolkit: the little a GUI toolkit does for the page window (PageWindow): reach its UI
// thread, and carry out widget work on the main window and its web view. Every decision is the
// page window's; an implementation holds plumbing only. on_ui_thread(), post() and exit_now() may
// be called from any thread, every other method only on the UI thread.
#pragma once

#include <functional>
#include <string>

#include "shell/page_calls.h"

namespace tessel::shell {

class PageWindowToolkit {
 public:
  virtual ~PageWindowToolkit() = default;

  virtual bool on_ui_thread() const = 0;
  // Queues `task` for the UI thread's event loop; it never runs when the loop does not.
  virtual void post(std::function<void()> task) = 0;

  // The address of the document the main view shows, as the view writes it.
  virtual std::string page_address() const = 0;
  // Runs `call` in the main view's page; a failure is only logged.
  virtual void call_in_page(const PageCall& call) = 0;
  virtual void reload_page() = 0;
  virtual void resize_window(int width, int height) = 0;
  // Closes the main window without asking its page. Each close of the main window, this one
  // included, is reported through PageWindow::on_window_closed().
  virtual void close_window() = 0;
  // The main window has closed: the page no longer reaches the native side (message handlers
  // and scripts removed) and its view is let go.
  virtual void release_page() = 0;
  virtual void stop_event_loop() = 0;

  // Ends the process the way the platform ends an application, or returns when it cannot now.
  virtual void terminate(int status) = 0;
  // Ends the process at once, log flushed.
  [[noreturn]] virtual void exit_now(int status) = 0;
};

}  // namespace tessel::shell
