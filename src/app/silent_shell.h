// SilentShell: the application handle of an installation without a window. It turns
// `install_state_changed` into progress lines and keeps the `install_finished` payload for the
// caller. Thread-safe: the pipeline and the progress relay emit from their own threads.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "shell/shell.h"
#include "util/mutex.h"

namespace tessel::app {

// The progress line of one `install_state_changed` payload: the phase, the component's role when
// there is one and the whole percentage when there is one ("Downloading 37%", "Installing
// engine 45%").
std::string progress_line(const nlohmann::ordered_json& payload);

class SilentShell : public shell::Shell {
 public:
  explicit SilentShell(std::ostream& out) : out_(out) {}

  // Writes a progress line when it differs from the last one written.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  // No page runs, so nothing asks for these.
  void load_tracer_url(const std::string&) override {}
  void close_main_window() override {}
  // The caller ends the process itself; no page is waited for.
  bool page_available() const override { return true; }

  std::optional<nlohmann::ordered_json> finished() const;

 private:
  mutable util::Mutex mutex_;
  std::ostream& out_ GUARDED_BY(mutex_);
  std::string last_line_ GUARDED_BY(mutex_);
  std::optional<nlohmann::ordered_json> finished_ GUARDED_BY(mutex_);
};

}  // namespace tessel::app
