// The script injected into the main window's page before any of its own scripts: it defines
// window.__TESSEL__, the page's only road to the native side. Window shells inject it only into
// the top frame of the page's own origin.
#pragma once

#include <string>
#include <string_view>

namespace tessel::shell {

// Name of the script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandler = "tessel";

// A fresh secret for one window: the bridge stamps every message with it, so the native side
// can tell the bridge's messages from ones that other documents or frames make by hand.
std::string new_bridge_token();

// The bridge for a window whose messages carry `token` (letters and digits only).
std::string bridge_script(std::string_view token);

}  // namespace tessel::shell
