// The script injected into the main window's page before any of its own scripts: it defines
// window.__TESSEL__, the page's only road to the native side.
#pragma once

#include <string_view>

namespace tessel::shell {

// Name of the script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandler = "tessel";

std::string_view bridge_script();

}  // namespace tessel::shell
