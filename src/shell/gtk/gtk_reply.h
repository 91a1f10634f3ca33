// GtkCommandReply: settles a page call through WebKit's script message reply. The reply
// object is touched only on the main thread; resolve/reject hop there from any thread.
#pragma once

#include <atomic>
#include <string>

#include "shell/gtk/gtk_shell.h"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace tessel::shell {

class GtkCommandReply final : public CommandReply {
 public:
  GtkCommandReply(GtkShell& shell, WebKitScriptMessageReply* reply, JSCContext* context);
  ~GtkCommandReply() override;

  void resolve(const nlohmann::json& value) override;
  void reject(const std::string& message) override;

 private:
  void settle(std::string text, bool is_error);

  GtkShell& shell_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> settled_{false};
};

}  // namespace tessel::shell
