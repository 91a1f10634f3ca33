// PageWindowShell: what every window shell does the same way, by handing it to the shared page
// window (PageWindow) and tracking view (TrackingView). A platform's shell derives from it after
// its toolkit interfaces, so that they exist when this part is built, and adds the windows, the
// views and the event loop. The thread rules are WindowShell's.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/bridge_script.h"
#include "shell/page_window.h"
#include "shell/page_window_toolkit.h"
#include "shell/tracking_view.h"
#include "shell/window_shell.h"

namespace tessel::shell {

class PageWindowShell : public WindowShell {
 public:
  void set_command_handler(CommandHandler handler) override {
    page_.set_command_handler(std::move(handler));
  }
  [[noreturn]] void end_process(int status) override { page_.end_process(status); }
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    page_.emit(event, payload);
  }
  void load_tracer_url(const std::string& url) override {
    if (has_tracking_view()) tracking_.load(url);
  }
  void close_main_window() override { page_.close_main_window(); }
  bool page_available() const override { return page_.page_available(); }

  // Runs `task` on the main thread: at once when called there, else from the event loop.
  void dispatch(std::function<void()> task) { page_.dispatch(std::move(task)); }

  // For the platform's delegates and signal handlers; main thread.
  PageWindow& page() { return page_; }
  TrackingView& tracking() { return tracking_; }

 protected:
  PageWindowShell(PageWindowToolkit& toolkit, TrackingToolkit& tracking)
      : page_(toolkit, new_bridge_token()), tracking_(tracking) {}
  // Whether the hidden tracking view exists (it is made when the shell runs).
  virtual bool has_tracking_view() const = 0;

 private:
  PageWindow page_;
  TrackingView tracking_;
};

}  // namespace tessel::shell
