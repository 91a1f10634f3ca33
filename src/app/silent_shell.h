// SilentShell: the application handle of an installation without a window. It turns
// `install_state_changed` into progress on standard error and keeps the `install_finished`
// payload for the caller. Thread-safe: the pipeline and the progress relay emit from their own
// threads.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "util/mutex.h"

namespace tessel::app {

// The progress line of one `install_state_changed` payload: the phase, the component's role when
// there is one and the whole percentage when there is one ("Downloading 37%", "Installing
// engine 45%"). The role comes from the feed, so its control characters are escaped.
std::string progress_line(const nlohmann::ordered_json& payload);

enum class ProgressStyle {
  lines,     // a log or a pipe: a line per phase and per component, then at most one per 10 %
  terminal,  // one line, rewritten in place
  none,      // --quiet
};

class SilentShell : public shell::Shell {
 public:
  SilentShell(std::ostream& out, ProgressStyle style) : out_(out), style_(style) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  // No page runs, so nothing asks for these.
  void load_tracer_url(const std::string&) override {}
  void close_main_window() override {}
  // The caller ends the process itself; no page is waited for.
  bool page_available() const override { return true; }

  std::optional<nlohmann::ordered_json> finished() const;
  // Ends a progress line left open on a terminal, so what follows starts a line of its own
  // (install_finished does the same).
  void end_progress();
  // One line "warning: <text>" between the progress lines. Any thread.
  void warn(const std::string& text);

 private:
  void write_progress(const std::string& label, std::optional<int> percent) REQUIRES(mutex_);
  void end_line() REQUIRES(mutex_);

  mutable util::Mutex mutex_;
  std::ostream& out_ GUARDED_BY(mutex_);
  const ProgressStyle style_;
  std::string last_label_ GUARDED_BY(mutex_);
  std::optional<int> last_percent_ GUARDED_BY(mutex_);
  bool line_open_ GUARDED_BY(mutex_) = false;
  std::optional<nlohmann::ordered_json> finished_ GUARDED_BY(mutex_);
};

}  // namespace tessel::app
