#include "shell/bridge_reply.h"

namespace tessel::shell {

BridgeReply::~BridgeReply() {
  if (!settled_.load()) settle({.text = std::string(kNoResult), .is_error = true});
}

void BridgeReply::resolve(const nlohmann::json& value) {
  // JSON text, so any JSON value survives the trip; text that is not UTF-8 is replaced rather
  // than losing the answer.
  settle({.text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

void BridgeReply::reject(const std::string& message) {
  settle({.text = message, .is_error = true});
}

void BridgeReply::settle(ReplyText reply) {
  if (settled_.exchange(true)) return;
  deliver_(std::move(reply));
}

}  // namespace tessel::shell
