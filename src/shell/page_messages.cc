/*
 * Settles refused messages and window requests here, while a command call leaves with its reply;
 * only a window request can yield an action other than none.
 */
#include "shell/page_messages.h"

#include "log/log.h"
#include "shell/bridge_message.h"

namespace tessel::shell {

MainWindowState::WindowAction receive_page_message(std::string_view text,
                                                   std::string_view document_url,
                                                   std::string_view token, MainWindowState& state,
                                                   const CommandHandler& handler,
                                                   std::unique_ptr<CommandReply> reply) {
  auto message = read_bridge_message(text, document_url, token);
  if (!message) {
    log::warn(log::kMain, "refused a bridge message: {}", message.message());
    reply->reject(message.message());
    return {};
  }
  if (auto* invoke = std::get_if<InvokeMessage>(&*message)) {
    if (handler) {
      // The handler owns the reply from here and may settle it later, so nothing after this call
      // may touch it.
      handler(invoke->command, invoke->args, std::move(reply));
    } else {
      reply->reject("command " + invoke->command + " not found");
    }
    return {};
  }
  // Whatever is not a command must be a window request: std::get would throw for a third kind.
  auto action = state.on_window_message(std::get<WindowMessage>(*message));
  reply->resolve(nullptr);
  return action;
}

}  // namespace tessel::shell
