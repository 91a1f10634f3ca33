#include "shell/gtk/gtk_reply.h"

#include <webkit2/webkit2.h>

#include "shell/bridge_reply.h"

namespace tessel::shell {

std::unique_ptr<CommandReply> gtk_reply(GtkShell& shell, WebKitScriptMessageReply* reply,
                                        JSCContext* context) {
  // Both references are held until the answer is delivered, which happens exactly once.
  reply = webkit_script_message_reply_ref(reply);
  context = JSC_CONTEXT(g_object_ref(context));
  return std::make_unique<BridgeReply>([&shell, reply, context](ReplyText answer) {
    shell.dispatch([reply, context, answer = std::move(answer)] {
      if (answer.is_error) {
        webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
      } else {
        JSCValue* value = jsc_value_new_string(context, answer.text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
}

}  // namespace tessel::shell
