// The `install_state_changed` event: its payload, and the callback through which an installation
// reports it. The installation never knows where its events go; the install command hands it a
// SendState that reaches the window shell, tests hand it one that records.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::install {

inline constexpr std::string_view kInstallStateChanged = "install_state_changed";

// The phase of an installation, as the page sees it.
enum class InstallState { parsing, downloading, installing };

// "Parsing", "Downloading", "Installing".
std::string_view to_string(InstallState state);

struct InstallStatePayload {
  InstallState state = InstallState::parsing;
  std::optional<std::string> role;
  std::optional<double> progress;
  std::optional<std::uint64_t> total_bytes;
};

// {"state","role","progress","total_bytes"} in that order; an absent value, and a progress
// that is not a finite number (0 of 0 bytes), is null.
nlohmann::ordered_json to_json(const InstallStatePayload& payload);

// Called from the pipeline's thread and from the progress relay's; must be thread-safe.
using SendState = std::function<void(const InstallStatePayload&)>;

}  // namespace tessel::install
