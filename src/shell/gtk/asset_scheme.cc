#include "shell/gtk/asset_scheme.h"

#include <webkit2/webkit2.h>

#include <string>

namespace tessel::shell {
namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* table = static_cast<const AssetTable*>(data);
  // Paths arrive escaped ("/font/Nunito%20Sans-Bold600.ttf"); assets are named unescaped.
  const gchar* raw = webkit_uri_scheme_request_get_path(request);
  gchar* unescaped = raw != nullptr ? g_uri_unescape_string(raw, nullptr) : nullptr;
  std::string path = unescaped != nullptr ? unescaped : "/";
  g_free(unescaped);
  auto asset = find_asset(*table, path);
  if (!asset) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file at %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are static, so the stream needs no copy and no destructor.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  std::string type(asset->mime_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetTable* table) {
  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_request,
                                         const_cast<AssetTable*>(table), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace tessel::shell
