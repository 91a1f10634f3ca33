/*
 * Serves the compiled-in page files to WebKit under a URI scheme of their own. Registration hands
 * WebKit the table's address, which comes back to on_request() as its data pointer. The handler
 * looks the URI up and finishes the request with the file or a not-found error.
 */
#include "shell/gtk/asset_scheme.h"

#include <webkit2/webkit2.h>

#include <string>

namespace tessel::shell {
namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* table = static_cast<const AssetTable*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  auto asset = find_page_asset(*table, uri != nullptr ? uri : "");
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file at %s",
                                uri != nullptr ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are static, so the stream needs no copy and no destructor.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  // A string_view need not end in a zero byte, which the C call below relies on.
  std::string type(asset->mime_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response holds its own reference to the stream, so both local ones are dropped.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

// Only the pointer is kept and no destroy function is given, so the table must outlive the
// context's requests. The const_cast just fits the gpointer parameter: on_request() reads the
// table as const again.
void register_asset_scheme(WebKitWebContext* context, const AssetTable* table) {
  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_request,
                                         const_cast<AssetTable*>(table), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace tessel::shell
