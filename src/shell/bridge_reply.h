// BridgeReply: the answer to one page call in the form the injected bridge reads it, settled
// exactly once from any thread. Each window shell supplies only how the text reaches its web
// view.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "shell/shell.h"

namespace tessel::shell {

// What the bridge's promise settles with: JSON text it parses, or an error message.
struct ReplyText {
  std::string text;
  bool is_error = false;

  bool operator==(const ReplyText&) const = default;
};

// The rejection of a call whose command dropped its reply without settling it.
inline constexpr std::string_view kNoResult = "command ended without a result";

class BridgeReply final : public CommandReply {
 public:
  // Called once, on the thread that settles the reply; it must hop to the web view's thread.
  using Deliver = std::function<void(ReplyText)>;

  explicit BridgeReply(Deliver deliver) : deliver_(std::move(deliver)) {}
  // Every call gets an answer, even one its command forgot.
  ~BridgeReply() override;

  void resolve(const nlohmann::json& value) override;
  void reject(const std::string& message) override;

 private:
  void settle(ReplyText reply);

  Deliver deliver_;
  std::atomic<bool> settled_{false};
};

}  // namespace tessel::shell
