/*
 * Sends requests over what a ConnectionShare holds: a slot that counts against the host's limit, a
 * channel with its curl handles, and the shared TLS and name cache. stream() borrows these for one
 * Transfer and hands them back, fetch() is stream() with handlers that gather the body in memory,
 * and create_http_client() turns the environment into settings for HttpClient::create().
 */
#include "net/http_client.h"

#include <fmt/format.h>

#include "net/curl_handles.h"
#include "net/transfer.h"

namespace tessel::net {

void ensure_curl_initialized() {
  // The language runs a local static's initializer once, and threads that arrive meanwhile wait
  // for it, so callers may race here.
  static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialized;
}

HttpClient::HttpClient(ClientSettings settings, std::shared_ptr<ConnectionShare> share)
    : settings_(std::move(settings)), share_(std::move(share)) {}

HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::create(ClientSettings settings,
                                                       std::shared_ptr<ConnectionShare> share) {
  ensure_curl_initialized();
  if (!share) {
    auto own = ConnectionShare::create();
    if (!own) return make_error("failed to build the HTTP client");
    share = std::move(*own);
  }
  // The constructor is private, which std::make_shared could not reach.
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(settings), std::move(share)));
}

Result<ResponseHead> HttpClient::stream(const Request& request, const StreamHandlers& handlers,
                                        const runtime::StopToken& stop) const {
  // Declared first, so destroyed last: the channel is back in the pool before the slot is released
  // and a waiting request for this host can go on.
  auto slot = share_->slots.acquire(request.url, stop);
  if (!slot) return slot.error();
  auto host = host_key(request.url);
  auto channel = share_->channels.take(host);
  if (!channel) return make_error("failed to create a request handle");
  // The Transfer is a temporary that ends with this statement, before the channel it refers to is
  // moved away below.
  auto result =
      Transfer(*channel, settings_, handlers, stop, share_->sessions->handle()).run(request);
  share_->channels.give_back(std::move(*channel), std::move(host));
  return result;
}

Result<Response> HttpClient::fetch(const Request& request, const runtime::StopToken& stop,
                                   std::size_t max_body_bytes) const {
  Response response;
  bool head_seen = false;
  std::optional<Error> too_large;
  StreamHandlers handlers{.on_head =
                              [&](const ResponseHead& head) {
                                response.head = head;
                                head_seen = true;
                                return true;
                              },
                          .on_body =
                              [&](std::string_view piece) {
                                // Subtracting avoids the overflow that adding sizes could bring
                                // under the default limit, and cannot wrap, as the body stays
                                // within the limit. With a limit of 10 and 8 bytes held, a piece
                                // of 3 is refused whole.
                                if (piece.size() > max_body_bytes - response.body.size()) {
                                  too_large = make_error(fmt::format(
                                      "response body is larger than {} bytes", max_body_bytes));
                                  return false;
                                }
                                response.body.append(piece);
                                return true;
                              }};
  auto head = stream(request, handlers, stop);
  if (!head) {
    if (!head_seen) return head.error();
    // For a refused piece, stream() reports just that the receiver stopped the transfer, so the
    // size error takes its place.
    response.body_error = too_large ? *too_large : head.error();
  }
  return response;
}

Result<std::shared_ptr<HttpClient>> create_http_client(
    const platform::Env& env, std::optional<std::uint64_t> timeout_seconds,
    const platform::SystemProxySettings& system_proxy, std::shared_ptr<ConnectionShare> share) {
  auto settings = client_settings_from_env(env, timeout_seconds);
  if (!settings) return settings.error();
  // A proxy variable wins over the system's settings, even for the scheme it does not serve.
  if (!settings->proxy) settings->system_proxy = system_proxy;
  return HttpClient::create(std::move(settings.value()), std::move(share));
}

}  // namespace tessel::net
