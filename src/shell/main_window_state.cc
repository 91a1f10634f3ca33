#include "shell/main_window_state.h"

namespace tessel::shell {

MainWindowState::CloseButton MainWindowState::on_close_button() const {
  if (!intercept_close_ || closing_ || quitting_.load()) return CloseButton::close;
  return CloseButton::ask_page;
}

MainWindowState::WindowAction MainWindowState::on_window_message(const WindowMessage& message) {
  using Kind = WindowAction::Kind;
  if (message.op == "set_size") {
    if (message.width <= 0 || message.height <= 0) return {};
    return {.kind = Kind::resize, .width = message.width, .height = message.height};
  }
  if (message.op == "intercept_close") {
    intercept_close_ = message.on;
    return {};
  }
  if (message.op == "close") {
    closing_ = true;
    return {.kind = Kind::close};
  }
  return {};
}

MainWindowState::ProcessEnd MainWindowState::on_web_process_ended() {
  intercept_close_ = false;
  if (reloaded_) {
    page_available_.store(false);
    return ProcessEnd::give_up;
  }
  reloaded_ = true;
  return ProcessEnd::reload;
}

}  // namespace tessel::shell
