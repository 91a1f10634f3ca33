#include "shell/page_window.h"

#include <cstdlib>

#include "log/log.h"
#include "shell/page_messages.h"

namespace tessel::shell {

PageWindow::PageWindow(PageWindowToolkit& toolkit, std::string bridge_token,
                       std::chrono::milliseconds end_grace)
    : toolkit_(toolkit), token_(std::move(bridge_token)), end_grace_(end_grace) {}

void PageWindow::dispatch(std::function<void()> task) {
  if (toolkit_.on_ui_thread()) {
    task();
    return;
  }
  toolkit_.post(std::move(task));
}

void PageWindow::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  if (!page_open()) return;
  dispatch([this, call = event_call(event, payload)] {
    // The window may have closed, or the page's web process ended for good, since.
    if (page_open() && state_.page_available()) toolkit_.call_in_page(call);
  });
}

void PageWindow::close_main_window() {
  state_.begin_quit();
  dispatch([this] {
    if (!closed_.load()) toolkit_.close_window();
  });
}

void PageWindow::end_process(int status) {
  exit_status_.store(status);
  ending_.store(true);
  if (toolkit_.on_ui_thread()) {
    toolkit_.terminate(status);
    exit_now();
  }
  toolkit_.post([this, status] {
    toolkit_.terminate(status);
    exit_now();
  });
  // The loop may not run (not yet, or no more) or may not get to the task in time: then this
  // thread ends the process itself.
  auto deadline = std::chrono::steady_clock::now() + end_grace_;
  {
    util::MutexLock lock(end_mutex_);
    while (!exiting_ && ended_.wait_until(deadline)) {
    }
  }
  toolkit_.exit_now(status);
  std::abort();  // the compiler does not carry [[noreturn]] through a virtual call
}

void PageWindow::exit_now() {
  {
    util::MutexLock lock(end_mutex_);
    exiting_ = true;
    ended_.notify_all();
  }
  toolkit_.exit_now(exit_status_.load());
  std::abort();  // the compiler does not carry [[noreturn]] through a virtual call
}

void PageWindow::on_message(std::string_view text, bool from_main_frame,
                            std::unique_ptr<CommandReply> reply) {
  if (!page_open()) {
    log::debug(log::kMain, "a page message after the window closed is refused");
    reply->reject(std::string(kWindowClosed));
    return;
  }
  std::string document = from_main_frame ? toolkit_.page_address() : std::string();
  apply(receive_page_message(text, document, token_, state_, handler_, std::move(reply)));
}

void PageWindow::apply(const MainWindowState::WindowAction& action) {
  // A command may have closed the window meanwhile.
  if (closed_.load()) return;
  using Kind = MainWindowState::WindowAction::Kind;
  if (action.kind == Kind::resize) {
    toolkit_.resize_window(action.width, action.height);
  } else if (action.kind == Kind::close) {
    // After the message's handler has returned: no toolkit lets go of a view inside its own
    // callback.
    toolkit_.post([this] {
      if (!closed_.load()) toolkit_.close_window();
    });
  }
}

bool PageWindow::on_close_button() {
  if (closed_.load() || state_.on_close_button() == MainWindowState::CloseButton::close) {
    return true;
  }
  // The page decides: it may cancel, or answer with a close of its own.
  toolkit_.call_in_page(close_request_call());
  return false;
}

void PageWindow::on_window_closed() {
  if (closed_.exchange(true)) return;
  toolkit_.release_page();
  // A close for quitting or ending keeps the loop (and the tracking view) running until exit.
  if (!state_.quitting() && !ending_.load()) toolkit_.stop_event_loop();
}

void PageWindow::on_web_process_ended(std::string_view cause) {
  if (cause.empty()) {
    log::error(log::kMain, "the main window's web process ended");
  } else {
    log::error(log::kMain, "the main window's web process ended ({})", cause);
  }
  if (state_.on_web_process_ended() == MainWindowState::ProcessEnd::reload && !closed_.load()) {
    toolkit_.reload_page();
  }
}

PageWindow::QuitAnswer PageWindow::on_quit_request() {
  if (ending_.load() || state_.quitting() || closed_.load()) return QuitAnswer::now;
  // A quit from the Dock or the system is the close button: the page may hold the installer
  // open; a close ends the loop, and start-up ends the process as after any close.
  if (on_close_button()) toolkit_.close_window();
  return QuitAnswer::cancel;
}

}  // namespace tessel::shell
