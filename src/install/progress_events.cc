#include "install/progress_events.h"

#include <cmath>

namespace tessel::install {

std::string_view to_string(InstallState state) {
  switch (state) {
    case InstallState::parsing:
      return "Parsing";
    case InstallState::downloading:
      return "Downloading";
    case InstallState::installing:
      return "Installing";
  }
  return "";
}

nlohmann::ordered_json install_state_payload(InstallState state, std::optional<std::string> role,
                                             std::optional<double> progress,
                                             std::optional<std::uint64_t> total_bytes) {
  nlohmann::ordered_json payload;
  payload["state"] = to_string(state);
  payload["role"] = role ? nlohmann::ordered_json(std::move(*role)) : nullptr;
  payload["progress"] =
      progress && std::isfinite(*progress) ? nlohmann::ordered_json(*progress) : nullptr;
  payload["total_bytes"] = total_bytes ? nlohmann::ordered_json(*total_bytes) : nullptr;
  return payload;
}

void update_install_state(shell::Shell& shell, InstallState state, std::string_view role,
                          std::optional<double> progress,
                          std::optional<std::uint64_t> total_bytes) {
  shell.emit(kInstallStateChanged,
             install_state_payload(state, std::string(role), progress, total_bytes));
}

}  // namespace tessel::install
