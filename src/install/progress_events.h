// The `install_state_changed` event: its payload and the one helper that sends it. Any thread;
// the shell delivers events to every window.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace tessel::install {

inline constexpr std::string_view kInstallStateChanged = "install_state_changed";

// The phase of an installation, as the page sees it.
enum class InstallState { parsing, downloading, installing };

// "Parsing", "Downloading", "Installing".
std::string_view to_string(InstallState state);

// {"state","role","progress","total_bytes"} in that order; an absent value, and a progress
// that is not a finite number (0 of 0 bytes), is null.
nlohmann::ordered_json install_state_payload(InstallState state, std::optional<std::string> role,
                                             std::optional<double> progress,
                                             std::optional<std::uint64_t> total_bytes);

// Sends `install_state_changed` with the role given as text.
void update_install_state(shell::Shell& shell, InstallState state, std::string_view role,
                          std::optional<double> progress, std::optional<std::uint64_t> total_bytes);

}  // namespace tessel::install
