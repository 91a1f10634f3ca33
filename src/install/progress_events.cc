/*
 * Turns an installation state into the text and JSON sent to the page, with all four keys present
 * even when their values are absent.
 */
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
  // Reached only by a value outside the enumeration; having no default label lets the compiler
  // warn about a state that was added but not handled.
  return "";
}

nlohmann::ordered_json to_json(const InstallStatePayload& payload) {
  nlohmann::ordered_json json;
  json["state"] = to_string(payload.state);
  json["role"] = payload.role ? nlohmann::ordered_json(*payload.role) : nullptr;
  json["progress"] = payload.progress && std::isfinite(*payload.progress)
                         ? nlohmann::ordered_json(*payload.progress)
                         : nullptr;
  json["total_bytes"] =
      payload.total_bytes ? nlohmann::ordered_json(*payload.total_bytes) : nullptr;
  return json;
}

}  // namespace tessel::install
