#include "shell/gtk/gtk_reply.h"

#include <webkit2/webkit2.h>

namespace tessel::shell {

GtkCommandReply::GtkCommandReply(GtkShell& shell, WebKitScriptMessageReply* reply,
                                 JSCContext* context)
    : shell_(shell),
      reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))) {}

GtkCommandReply::~GtkCommandReply() {
  // Every call gets an answer, even one its command forgot.
  if (!settled_.load()) reject("command ended without a result");
}

void GtkCommandReply::resolve(const nlohmann::json& value) {
  // Replies carry JSON text; the bridge parses it, so any JSON value survives the trip.
  settle(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), false);
}

void GtkCommandReply::reject(const std::string& message) {
  settle(message, true);
}

void GtkCommandReply::settle(std::string text, bool is_error) {
  if (settled_.exchange(true)) return;
  shell_.dispatch([reply = reply_, context = context_, text = std::move(text), is_error] {
    if (is_error) {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
    } else {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

}  // namespace tessel::shell
