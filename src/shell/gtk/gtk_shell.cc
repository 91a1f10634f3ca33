#include "shell/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <thread>

#include "log/log.h"
#include "shell/bridge_script.h"
#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/glib_log.h"
#include "shell/gtk/gtk_reply.h"
#include "shell/gtk/view_guards.h"
#include "shell/navigation_policy.h"

namespace tessel::shell {
namespace {

void on_script_finished(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    log::warn(log::kMain, "script error in {}: {}", static_cast<const char*>(data), error->message);
    g_error_free(error);
  }
}

// Runs `call` in the view's page, its arguments as a dictionary of strings. `window` is a
// null-terminated label for the log.
void call_in_view(WebKitWebView* view, const PageCall& call, std::string_view window) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : call.args) {
    g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
  }
  std::string body(call.body);
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, g_variant_builder_end(&builder), nullptr, nullptr, nullptr,
      on_script_finished, const_cast<char*>(window.data()));
}

std::string to_std_string(char* owned) {
  std::string text = owned != nullptr ? owned : "";
  g_free(owned);
  return text;
}

}  // namespace

struct GtkShell::Internals {
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    // The bridge lives in the top frame only, and its token tells its messages from others.
    self->page().on_message(to_std_string(jsc_value_to_string(value)), true,
                            gtk_reply(*self, reply, jsc_value_get_context(value)));
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    return static_cast<GtkShell*>(data)->page().on_close_button() ? FALSE : TRUE;
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    static_cast<GtkShell*>(data)->page().on_web_process_ended(
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
        : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "terminated"
                                                           : "crashed");
  }

  static void on_main_destroyed(GtkWidget*, gpointer data) {
    static_cast<GtkShell*>(data)->page().on_window_closed();
  }

  // Committed: the tracking server has answered.
  static void on_tracer_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShell*>(data)->tracking().load_done();
  }
  // A load cancelled by the next one says so too; only other failures end the current one.
  static gboolean on_tracer_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                        gpointer data) {
    if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
      static_cast<GtkShell*>(data)->tracking().load_done();
    }
    return FALSE;
  }
  static gboolean on_tracer_timer(gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    self->tracer_timer_ = 0;
    auto task = std::move(self->tracer_timer_task_);
    if (task) task();
    return G_SOURCE_REMOVE;
  }

  static gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
  }
  static void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }
};

GtkShell::GtkShell(ShellConfig config)
    : PageWindowShell(*this, *this), config_(std::move(config)) {}

GtkShell::~GtkShell() {
  if (tracer_timer_ != 0) g_source_remove(tracer_timer_);
  if (tracer_window_ != nullptr) gtk_widget_destroy(tracer_window_);
  if (main_window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(main_window_, this);
    gtk_widget_destroy(main_window_);
  }
  if (tracker_context_ != nullptr) g_object_unref(tracker_context_);
  if (context_ != nullptr) g_object_unref(context_);
}

namespace {

// The tracking view keeps its cookies (tracking needs them) in the installer's own folder,
// never in a shared default; without a folder it keeps nothing.
WebKitWebContext* new_tracker_context(const std::filesystem::path& folder) {
  if (folder.empty()) return webkit_web_context_new_ephemeral();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", folder.c_str(), "base-cache-directory",
                                      (folder / "cache").c_str(), nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               (folder / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

// The tracking store serves one installer at a time: the lock beside the folder, when this
// process gets it; a second installer tracks keeping nothing.
std::optional<platform::FileLock> lock_tracker_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  auto lock =
      platform::FileLock::try_lock(folder.parent_path() / (folder.filename().string() + ".lock"));
  if (!lock || !*lock) return std::nullopt;
  return std::move(*lock);
}

}  // namespace

Result<std::unique_ptr<WindowShell>> create_window_shell(ShellConfig config) {
  route_glib_messages_to_log();
  auto shell = GtkShell::create(std::move(config));
  if (!shell) return shell.error();
  return std::unique_ptr<WindowShell>(std::move(*shell));
}

Result<std::unique_ptr<GtkShell>> GtkShell::create(ShellConfig config) {
  // GTK sees no arguments: the command line belongs to the installer, not to the toolkit.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return make_error(std::string("cannot open display: ") + (display != nullptr ? display : ""));
  }
  std::unique_ptr<GtkShell> shell(new GtkShell(std::move(config)));
  shell->context_ = webkit_web_context_new_ephemeral();
  shell->tracker_lock_ = lock_tracker_folder(shell->config_.tracker_data_dir);
  shell->tracker_context_ = new_tracker_context(
      shell->tracker_lock_ ? shell->config_.tracker_data_dir : std::filesystem::path());
  for (WebKitWebContext* context : {shell->context_, shell->tracker_context_}) {
    register_asset_scheme(context, &shell->config_.assets);
    refuse_downloads(context);
  }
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
  // Only the page's own documents get the bridge.
  std::string script = bridge_script(page().bridge_token());
  const std::string page_documents = std::string(kPageOrigin) + "/*";
  const gchar* allow[] = {page_documents.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  main_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  // Slides and a progress bar need no GPU; where there is none, emulating one costs the web
  // process more CPU than drawing the page itself, while the downloads need that CPU.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(main_view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  guard_main_view(main_view_, &config_.extra_navigable_origins);
  g_signal_connect(main_view_, "web-process-terminated",
                   G_CALLBACK(Internals::on_web_process_terminated), this);

  main_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(main_window_), config_.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(main_window_), FALSE);
  gtk_window_set_position(GTK_WINDOW(main_window_), GTK_WIN_POS_CENTER);
  gtk_widget_set_size_request(GTK_WIDGET(main_view_), config_.width, config_.height);
  gtk_container_add(GTK_CONTAINER(main_window_), GTK_WIDGET(main_view_));
  g_signal_connect(main_window_, "delete-event", G_CALLBACK(Internals::on_delete), this);
  g_signal_connect(main_window_, "destroy", G_CALLBACK(Internals::on_main_destroyed), this);

  webkit_web_view_load_uri(main_view_, (std::string(kPageOrigin) + config_.entry_path).c_str());
  gtk_widget_show_all(main_window_);
  gtk_window_present(GTK_WINDOW(main_window_));
  return {};
}

Result<void> GtkShell::create_tracer_window() {
  // Tracking pages are remote: this view gets no bridge and is never shown.
  tracer_view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", tracker_context_, nullptr));
  guard_tracker_view(tracer_view_);
  g_signal_connect(tracer_view_, "load-changed", G_CALLBACK(Internals::on_tracer_load_changed),
                   this);
  g_signal_connect(tracer_view_, "load-failed", G_CALLBACK(Internals::on_tracer_load_failed), this);
  tracer_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(tracer_window_), GTK_WIDGET(tracer_view_));
  webkit_web_view_load_uri(tracer_view_, (std::string(kPageOrigin) + config_.tracer_path).c_str());
  return {};
}

void GtkShell::load_tracking_address(const std::string& url) {
  webkit_web_view_load_uri(tracer_view_, url.c_str());
}

void GtkShell::start_tracking_timer(std::chrono::milliseconds delay, std::function<void()> task) {
  stop_tracking_timer();
  tracer_timer_task_ = std::move(task);
  tracer_timer_ =
      g_timeout_add(static_cast<guint>(delay.count()), Internals::on_tracer_timer, this);
}

void GtkShell::stop_tracking_timer() {
  if (tracer_timer_ != 0) g_source_remove(tracer_timer_);
  tracer_timer_ = 0;
  tracer_timer_task_ = nullptr;
}

void GtkShell::post(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, Internals::run_task,
                  new std::function<void()>(std::move(task)), Internals::free_task);
}

std::string GtkShell::page_address() const {
  const gchar* uri = main_view_ != nullptr ? webkit_web_view_get_uri(main_view_) : nullptr;
  return uri != nullptr ? uri : "";
}

void GtkShell::call_in_page(const PageCall& call) {
  if (main_view_ != nullptr) call_in_view(main_view_, call, kMainWindow);
}

void GtkShell::reload_page() {
  if (main_view_ != nullptr) webkit_web_view_reload(main_view_);
}

void GtkShell::resize_window(int width, int height) {
  if (main_window_ == nullptr) return;
  // Not resizable by the user, so the window follows its content's requested size.
  gtk_widget_set_size_request(GTK_WIDGET(main_view_), width, height);
  gtk_window_resize(GTK_WINDOW(main_window_), width, height);
}

void GtkShell::close_window() {
  // Destroying the window destroys its view, with its message handler, and the page.
  if (main_window_ != nullptr) gtk_widget_destroy(main_window_);
}

void GtkShell::release_page() {
  // The window and its view are being destroyed.
  main_window_ = nullptr;
  main_view_ = nullptr;
}

void GtkShell::stop_event_loop() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace tessel::shell
