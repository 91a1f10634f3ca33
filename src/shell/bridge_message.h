// The messages the injected bridge posts to the native side, read and checked the same way by
// every window shell. Pure; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "util/result.h"

namespace tessel::shell {

// The rejection every message from anywhere but the installer's page gets.
inline constexpr std::string_view kForeignSender = "message from outside the installer page";

// A call of a page command.
struct InvokeMessage {
  std::string command;
  nlohmann::json args;  // an object unless the page sent something else
};

// A request about the page's own window: "set_size", "intercept_close" or "close".
struct WindowMessage {
  std::string op;
  int width = 0;
  int height = 0;
  bool on = false;
};

using BridgeMessage = std::variant<InvokeMessage, WindowMessage>;

// Reads a message posted while the main frame shows `document_url`. Only the bridge of the
// installer's own page knows `token`, and only the page's origin gets the bridge, so a message
// from another document or frame, or one made by hand, is refused with kForeignSender.
Result<BridgeMessage> read_bridge_message(std::string_view text, std::string_view document_url,
                                          std::string_view token);

}  // namespace tessel::shell
