#include "app/silent_shell.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "install/progress_events.h"
#include "util/control_escape.h"

namespace tessel::app {
namespace {

constexpr int kLineStepPercent = 10;

// The phase and the role, without the percentage.
std::string progress_label(const nlohmann::ordered_json& payload) {
  auto state = payload.find("state");
  std::string label =
      state != payload.end() && state->is_string() ? state->get<std::string>() : "?";
  if (auto role = payload.find("role"); role != payload.end() && role->is_string()) {
    label += " " + role->get<std::string>();
  }
  return util::terminal_safe(label);
}

std::optional<int> progress_percent(const nlohmann::ordered_json& payload) {
  auto progress = payload.find("progress");
  if (progress == payload.end() || !progress->is_number()) return std::nullopt;
  double value = progress->get<double>();
  if (std::isnan(value)) return std::nullopt;
  return static_cast<int>(std::clamp(std::floor(value), 0.0, 100.0));
}

std::string with_percent(const std::string& label, std::optional<int> percent) {
  return percent ? fmt::format("{} {}%", label, *percent) : label;
}

}  // namespace

std::string progress_line(const nlohmann::ordered_json& payload) {
  return with_percent(progress_label(payload), progress_percent(payload));
}

void SilentShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  util::MutexLock lock(mutex_);
  if (event == "install_finished") {
    finished_ = payload;
    end_line();  // what follows, the result or the error, starts a line of its own
    return;
  }
  if (event != install::kInstallStateChanged || style_ == ProgressStyle::none) return;
  write_progress(progress_label(payload), progress_percent(payload));
}

void SilentShell::write_progress(const std::string& label, std::optional<int> percent) {
  bool same_label = label == last_label_;
  if (style_ == ProgressStyle::terminal) {
    if (same_label && percent == last_percent_) return;
    // Back to the start of the line, then clear what a longer line left.
    out_ << '\r' << with_percent(label, percent) << "\x1b[K" << std::flush;
    line_open_ = true;
  } else {
    // A new phase or component always shows; within one, every tenth of the way.
    bool next_step = percent && (!last_percent_ ||
                                 *percent / kLineStepPercent > *last_percent_ / kLineStepPercent);
    if (same_label && !next_step) return;
    out_ << with_percent(label, percent) << std::endl;
  }
  last_label_ = label;
  last_percent_ = percent;
}

void SilentShell::end_progress() {
  util::MutexLock lock(mutex_);
  end_line();
}

void SilentShell::warn(const std::string& text) {
  util::MutexLock lock(mutex_);
  end_line();
  out_ << "warning: " << util::terminal_safe(text) << std::endl;
  // The progress line is written afresh after it.
  last_label_.clear();
  last_percent_.reset();
}

void SilentShell::end_line() {
  if (line_open_) out_ << '\n' << std::flush;
  line_open_ = false;
}

std::optional<nlohmann::ordered_json> SilentShell::finished() const {
  util::MutexLock lock(mutex_);
  return finished_;
}

}  // namespace tessel::app
