// PageWindow: the main window and its page as every window shell runs them. It carries the
// page's messages to the command handler and events to the page, applies the page's window
// requests, answers the close button and the system's quit, reloads a page whose web process
// ended, and ends the process; the toolkit (PageWindowToolkit) only does the widget work.
// Once the main window has closed, or the installer has begun to quit or end, no message reaches
// a command and no event reaches the page.
// Threads: the methods named "any thread" may be called from any thread; the on_* methods are
// the toolkit's reports, on its UI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/main_window_state.h"
#include "shell/page_window_toolkit.h"
#include "shell/window_shell.h"
#include "util/mutex.h"

namespace tessel::shell {

// The rejection of a page message that arrives after the main window has closed.
inline constexpr std::string_view kWindowClosed = "the installer window is closed";

class PageWindow {
 public:
  // How long a thread other than the UI thread that ends the process leaves the UI thread to end
  // it the platform's way before it ends it itself.
  static constexpr std::chrono::milliseconds kEndGrace{2000};

  PageWindow(PageWindowToolkit& toolkit, std::string bridge_token,
             std::chrono::milliseconds end_grace = kEndGrace);

  // Before the event loop runs.
  void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }
  // The secret of this window's bridge (see bridge_script()).
  const std::string& bridge_token() const { return token_; }

  // Runs `task` on the UI thread: at once when called there, else from the event loop. Any
  // thread.
  void dispatch(std::function<void()> task);
  // Sends `event` to the page. Any thread; never blocks on the page.
  void emit(std::string_view event, const nlohmann::ordered_json& payload);
  // Closes the main window for quitting: without asking the page, and the event loop keeps
  // running until the process ends. Any thread.
  void close_main_window();
  // False once the page's web process has ended for good. Any thread.
  bool page_available() const { return state_.page_available(); }
  // Ends the process with `status`, in every state of the window and the event loop: from the UI
  // thread at once, from any other thread through the UI thread when its loop answers in time
  // (kEndGrace), else itself. Any thread.
  [[noreturn]] void end_process(int status);
  // Ends the process now with the status end_process() was given (0 when none). Any thread.
  [[noreturn]] void exit_now();
  // Whether end_process() has been called. Any thread.
  bool ending() const { return ending_.load(); }

  // A message the page's bridge posted; `from_main_frame` is false when a frame inside the page
  // posted it. `reply` is settled here or handed to the command.
  void on_message(std::string_view text, bool from_main_frame, std::unique_ptr<CommandReply> reply);
  // The close button was used (or the system asked the window to close): whether the window may
  // close now. When not, the page has been asked and may answer with a close of its own.
  bool on_close_button();
  // The main window has closed, whoever closed it.
  void on_window_closed();
  // The main view's web process ended; `cause` (may be empty) goes into the log.
  void on_web_process_ended(std::string_view cause);

  enum class QuitAnswer {
    now,     // let the application end
    cancel,  // keep it: the page was asked, or the window closes and start-up ends the process
  };
  // The system or the Dock asks the application to quit.
  QuitAnswer on_quit_request();

 private:
  // Whether the page may still reach commands and hear events. Any thread.
  bool page_open() const { return !closed_.load() && !state_.quitting() && !ending_.load(); }
  void apply(const MainWindowState::WindowAction& action);

  PageWindowToolkit& toolkit_;
  const std::string token_;
  const std::chrono::milliseconds end_grace_;
  CommandHandler handler_;
  MainWindowState state_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> ending_{false};
  std::atomic<int> exit_status_{0};
  util::Mutex end_mutex_;
  util::CondVar ended_{end_mutex_};
  bool exiting_ GUARDED_BY(end_mutex_) = false;
};

}  // namespace tessel::shell
