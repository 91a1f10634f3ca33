// The window shell as the page's commands see it: the application handle. One implementation
// per platform, and a fake in tests.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tessel::shell {

// Window labels, as log lines name the windows. Null-terminated (they are literals).
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kTracerWindow = "TRACER_WINDOW";

// Settles one page call exactly once, from any thread.
class CommandReply {
 public:
  virtual ~CommandReply() = default;
  virtual void resolve(const nlohmann::json& value) = 0;
  virtual void reject(const std::string& message) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Sends an event to the pages of every window. Any thread; never blocks on the page.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // Has the hidden tracking window replace its page with `url`. Main thread.
  virtual void load_tracer_url(const std::string& url) = 0;
  // Closes the main window, whose page ends at once. Any thread.
  virtual void close_main_window() = 0;
  // False once the page can no longer show anything or answer (its web process ended for good).
  // Any thread.
  virtual bool page_available() const = 0;
};

}  // namespace tessel::shell
