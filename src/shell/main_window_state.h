// MainWindowState: what the main window does about its close button, the page's requests about
// its window and the end of its web process, decided the same way by every window shell. The
// shells only carry out the answers. Main thread, except where a method says otherwise.
#pragma once

#include <atomic>

#include "shell/bridge_message.h"

namespace tessel::shell {

class MainWindowState {
 public:
  enum class CloseButton {
    close,     // let the window close
    ask_page,  // keep it open and hand the request to the page, which may answer with a close
  };

  struct WindowAction {
    enum class Kind { none, resize, close };
    Kind kind = Kind::none;
    int width = 0;
    int height = 0;

    bool operator==(const WindowAction&) const = default;
  };

  enum class ProcessEnd {
    reload,   // show the page again
    give_up,  // the page can no longer show anything or answer
  };

  // The close button (or the system asking the window to close) was used.
  CloseButton on_close_button() const;

  // A "window" message of the page's bridge.
  WindowAction on_window_message(const WindowMessage& message);

  // The page's web process ended. Nobody is left to answer a close request, and a page that
  // keeps dying is let go after one reload.
  ProcessEnd on_web_process_ended();

  // The installer is quitting: the main window closes without asking and the event loop keeps
  // running until the process ends. Any thread.
  void begin_quit() { quitting_.store(true); }

  // Whether the installer is quitting (begin_quit() was called). Any thread.
  bool quitting() const { return quitting_.load(); }

  // Whether the main window closing ends the event loop (it does unless quitting). Any thread.
  bool window_close_ends_loop() const { return !quitting_.load(); }

  // False once the page's web process has ended for good. Any thread.
  bool page_available() const { return page_available_.load(); }

 private:
  bool intercept_close_ = false;
  bool closing_ = false;
  bool reloaded_ = false;
  std::atomic<bool> quitting_{false};
  std::atomic<bool> page_available_{true};
};

}  // namespace tessel::shell
