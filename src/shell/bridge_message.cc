/*
 * Turns the JSON text a page posted into a typed message or an error. The checks run in order: the
 * document's origin, the JSON shape, the token, then the kind, which picks how the rest is read.
 * Other fields may be missing: they fall back to an empty string, an empty object, 0 or false.
 */
#include "shell/bridge_message.h"

#include "shell/navigation_policy.h"

namespace tessel::shell {
namespace {

constexpr std::string_view kMalformed = "malformed message";

WindowMessage read_window_message(const nlohmann::json& message) {
  WindowMessage window{.op = message.value("op", std::string())};
  // Absent, non-numeric or out-of-range sizes give 0, and fractions are cut: 800.7 becomes 800,
  // 100001 becomes 0. The range is tested before the cast because converting a double that int
  // cannot hold is undefined.
  auto number = [&](const char* key) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_number()) return 0;
    double value = it->get<double>();
    return value >= 0 && value <= 100000 ? static_cast<int>(value) : 0;
  };
  window.width = number("width");
  window.height = number("height");
  auto on = message.find("on");
  window.on = on != message.end() && on->is_boolean() && on->get<bool>();
  return window;
}

}  // namespace

Result<BridgeMessage> read_bridge_message(std::string_view text, std::string_view document_url,
                                          std::string_view token) {
  if (!is_document_of(document_url, kPageOrigin)) return make_error(std::string(kForeignSender));
  // With exceptions off, bad JSON yields a discarded value, which fails the object test below.
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return make_error(std::string(kMalformed));
  auto sent_token = message.find("token");
  // An empty expected token refuses every message, even one that carries an empty token.
  if (token.empty() || sent_token == message.end() || !sent_token->is_string() ||
      sent_token->get<std::string>() != token) {
    return make_error(std::string(kForeignSender));
  }
  auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return make_error(std::string(kMalformed));
  if (*kind == "invoke") {
    auto command = message.find("command");
    auto args = message.find("args");
    return BridgeMessage(InvokeMessage{
        .command = command != message.end() && command->is_string() ? command->get<std::string>()
                                                                    : std::string(),
        .args = args != message.end() ? *args : nlohmann::json::object()});
  }
  if (*kind == "window") return BridgeMessage(read_window_message(message));
  return make_error(std::string(kMalformed));
}

}  // namespace tessel::shell
