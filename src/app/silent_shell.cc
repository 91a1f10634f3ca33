#include "app/silent_shell.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "install/progress_events.h"

namespace tessel::app {

std::string progress_line(const nlohmann::ordered_json& payload) {
  std::string line = payload.value("state", std::string("?"));
  if (auto role = payload.find("role"); role != payload.end() && role->is_string()) {
    line += " " + role->get<std::string>();
  }
  if (auto progress = payload.find("progress");
      progress != payload.end() && progress->is_number()) {
    double percent = std::clamp(std::floor(progress->get<double>()), 0.0, 100.0);
    line += fmt::format(" {}%", static_cast<int>(percent));
  }
  return line;
}

void SilentShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  util::MutexLock lock(mutex_);
  if (event == "install_finished") {
    finished_ = payload;
    return;
  }
  if (event != install::kInstallStateChanged) return;
  auto line = progress_line(payload);
  if (line == last_line_) return;
  last_line_ = line;
  out_ << line << std::endl;
}

std::optional<nlohmann::ordered_json> SilentShell::finished() const {
  util::MutexLock lock(mutex_);
  return finished_;
}

}  // namespace tessel::app
