#include "shell/gtk/view_guards.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/navigation_policy.h"
#include "shell/refusal_log.h"

namespace tessel::shell {
namespace {

std::string request_uri(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri != nullptr ? uri : "";
}

// A response the web view would save to disk instead of showing.
bool would_download(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return is_download(webkit_response_policy_decision_is_mime_type_supported(decision) != FALSE,
                     disposition != nullptr ? disposition : "");
}

std::string response_uri(WebKitResponsePolicyDecision* decision) {
  const gchar* uri =
      webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision));
  return uri != nullptr ? uri : "";
}

gboolean refuse(WebKitPolicyDecision* decision, std::string_view what, const std::string& uri) {
  log_refusal(what, uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Common to both views: no new windows, no downloads.
gboolean decide_common(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return refuse(decision, "new window for",
                  request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (would_download(response)) return refuse(decision, "download of", response_uri(response));
  }
  return FALSE;
}

gboolean on_main_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    const auto* extra = static_cast<const std::vector<std::string>*>(data);
    auto uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (decide_navigation(uri, NavigationTarget::frame, *extra) == NavigationDecision::refuse) {
      return refuse(decision, "navigation to", uri);
    }
    return FALSE;
  }
  return decide_common(decision, type);
}

gboolean on_tracker_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
  return decide_common(decision, type);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  log_refusal("new window for", uri != nullptr ? uri : "");
  return nullptr;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Handled, so nothing is shown: the tracking view never asks the user anything.
gboolean swallow(WebKitWebView*, gpointer, gpointer) {
  return TRUE;
}
gboolean refuse_fullscreen(WebKitWebView*, gpointer) {
  return TRUE;
}

gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  log_refusal("download of", uri != nullptr ? uri : "");
  webkit_download_cancel(download);
}

void guard_common(WebKitWebView* view) {
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  // Nothing dropped onto a view reaches it: no drag-and-drop navigation, no dropped files.
  gtk_drag_dest_unset(GTK_WIDGET(view));
}

}  // namespace

void guard_main_view(WebKitWebView* view, const std::vector<std::string>* extra_origins) {
  guard_common(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_main_decide_policy),
                   const_cast<std::vector<std::string>*>(extra_origins));
}

void guard_tracker_view(WebKitWebView* view) {
  guard_common(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_tracker_decide_policy), nullptr);
  for (const char* signal : {"script-dialog", "print", "show-notification"}) {
    g_signal_connect(view, signal, G_CALLBACK(swallow), nullptr);
  }
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(refuse_fullscreen), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), nullptr);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
}

void refuse_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace tessel::shell
