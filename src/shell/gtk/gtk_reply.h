// The reply to one page call through WebKit's script message reply. The reply object is
// touched only on the main thread; the returned CommandReply may settle from any thread.
#pragma once

#include <memory>

#include "shell/gtk/gtk_shell.h"

typedef struct _JSCContext JSCContext;

namespace tessel::shell {

std::unique_ptr<CommandReply> gtk_reply(GtkShell& shell, WebKitScriptMessageReply* reply,
                                        JSCContext* context);

}  // namespace tessel::shell
