#include "shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <thread>

#include "log/log.h"
#include "shell/bridge_script.h"
#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/gtk_reply.h"

namespace tessel::shell {

struct GtkShell::Internals {
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    static_cast<GtkShell*>(data)->on_message(value, reply);
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (!self->intercept_close_ || self->closing_) return FALSE;
    // The page decides: it may cancel, or answer with a close of its own.
    webkit_web_view_evaluate_javascript(self->main_view_,
                                        "window.__TESSEL_NATIVE__?.closeRequested()", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return TRUE;
  }

  static void on_main_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    self->main_window_ = nullptr;
    self->main_view_ = nullptr;
    // A close through quit_app keeps the loop (and the tracking window) running until exit.
    if (!self->quitting_.load()) gtk_main_quit();
  }

  static void on_script_finished(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) {
      log::warn(log::kMain, "script error in {}: {}", static_cast<const char*>(data),
                error->message);
      g_error_free(error);
    }
  }

  static gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
  }
  static void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }
};

namespace {

GVariant* string_arguments(std::initializer_list<std::pair<const char*, const std::string*>> args) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [key, value] : args) {
    g_variant_builder_add(&builder, "{sv}", key, g_variant_new_string(value->c_str()));
  }
  return g_variant_builder_end(&builder);
}

std::string to_std_string(char* owned) {
  std::string text = owned != nullptr ? owned : "";
  g_free(owned);
  return text;
}

}  // namespace

GtkShell::GtkShell(ShellConfig config) : config_(std::move(config)) {}

GtkShell::~GtkShell() {
  if (tracer_window_ != nullptr) gtk_widget_destroy(tracer_window_);
  if (main_window_ != nullptr) gtk_widget_destroy(main_window_);
  if (context_ != nullptr) g_object_unref(context_);
}

Result<std::unique_ptr<GtkShell>> GtkShell::create(ShellConfig config) {
  // GTK sees no arguments: the command line belongs to the installer, not to the toolkit.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return make_error(std::string("cannot open display: ") + (display != nullptr ? display : ""));
  }
  std::unique_ptr<GtkShell> shell(new GtkShell(std::move(config)));
  shell->context_ = webkit_web_context_new_ephemeral();
  register_asset_scheme(shell->context_, &shell->config_.assets);
  return shell;
}

Result<void> GtkShell::run() {
  if (auto created = create_main_window(); !created) return created;
  // The setup step: the tracking window exists before the loop runs.
  if (auto created = create_tracer_window(); !created) return created;
  gtk_main();
  return {};
}

Result<void> GtkShell::create_main_window() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string handler(kMessageHandler);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, handler.c_str(), nullptr)) {
    g_object_unref(content);
    return make_error("cannot register the page's message handler");
  }
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(Internals::on_script_message), this);
  std::string script(bridge_script());
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  main_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);

  main_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(main_window_), config_.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(main_window_), FALSE);
  gtk_window_set_position(GTK_WINDOW(main_window_), GTK_WIN_POS_CENTER);
  gtk_widget_set_size_request(GTK_WIDGET(main_view_), config_.width, config_.height);
  gtk_container_add(GTK_CONTAINER(main_window_), GTK_WIDGET(main_view_));
  g_signal_connect(main_window_, "delete-event", G_CALLBACK(Internals::on_delete), this);
  g_signal_connect(main_window_, "destroy", G_CALLBACK(Internals::on_main_destroyed), this);

  webkit_web_view_load_uri(main_view_, (kAssetOrigin + config_.entry_path).c_str());
  gtk_widget_show_all(main_window_);
  gtk_window_present(GTK_WINDOW(main_window_));
  return {};
}

Result<void> GtkShell::create_tracer_window() {
  // Tracking pages are remote: this view gets no bridge and is never shown.
  tracer_view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
  tracer_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(tracer_window_), GTK_WIDGET(tracer_view_));
  webkit_web_view_load_uri(tracer_view_, (kAssetOrigin + config_.tracer_path).c_str());
  return {};
}

void GtkShell::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto message = nlohmann::json::parse(to_std_string(jsc_value_to_string(value)), nullptr, false);
  auto answer = std::make_unique<GtkCommandReply>(*this, reply, jsc_value_get_context(value));
  if (!message.is_object()) {
    answer->reject("malformed message");
    return;
  }
  auto kind = message.value("kind", std::string());
  if (kind == "invoke") {
    auto command = message.value("command", std::string());
    nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
    if (command_handler_) {
      command_handler_(command, args, std::move(answer));
    } else {
      answer->reject("command " + command + " not found");
    }
  } else if (kind == "window") {
    on_window_message(message);
    answer->resolve(nullptr);
  } else {
    answer->reject("malformed message");
  }
}

void GtkShell::on_window_message(const nlohmann::json& message) {
  if (main_window_ == nullptr) return;
  auto op = message.value("op", std::string());
  if (op == "set_size") {
    int width = message.value("width", 0);
    int height = message.value("height", 0);
    if (width > 0 && height > 0) {
      // Not resizable by the user, so the window follows its content's requested size.
      gtk_widget_set_size_request(GTK_WIDGET(main_view_), width, height);
      gtk_window_resize(GTK_WINDOW(main_window_), width, height);
    }
  } else if (op == "intercept_close") {
    intercept_close_ = message.value("on", false);
  } else if (op == "close") {
    closing_ = true;
    gtk_window_close(GTK_WINDOW(main_window_));
  }
}

void GtkShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  dispatch([this, name = std::string(event),
            text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)] {
    if (main_view_ == nullptr) return;
    webkit_web_view_call_async_javascript_function(
        main_view_, "window.__TESSEL_NATIVE__?.emit(event, payload)", -1,
        string_arguments({{"event", &name}, {"payload", &text}}), nullptr, nullptr, nullptr,
        Internals::on_script_finished, const_cast<char*>(kMainWindow.data()));
  });
}

void GtkShell::load_tracer_url(const std::string& url) {
  if (tracer_view_ == nullptr) return;
  // The URL travels as an argument, never as script text.
  webkit_web_view_call_async_javascript_function(
      tracer_view_, "window.location.replace(url)", -1, string_arguments({{"url", &url}}), nullptr,
      nullptr, nullptr, Internals::on_script_finished, const_cast<char*>(kTracerWindow.data()));
}

void GtkShell::close_main_window() {
  quitting_.store(true);
  dispatch([this] {
    if (main_window_ != nullptr) gtk_widget_destroy(main_window_);
  });
}

void GtkShell::dispatch(std::function<void()> task) {
  if (std::this_thread::get_id() == main_thread_) {
    task();
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, Internals::run_task,
                  new std::function<void()>(std::move(task)), Internals::free_task);
}

}  // namespace tessel::shell
