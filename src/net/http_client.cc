#include "net/http_client.h"

#include <fmt/format.h>

#include <vector>

#include "net/curl_handles.h"
#include "net/transfer.h"
#include "util/mutex.h"

namespace tessel::net {

void ensure_curl_initialized() {
  static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialized;
}

// Channels lent to one transfer at a time. A channel's multi handle keeps its connections open
// between transfers, so returning it to the pool is what gives keep-alive.
struct HttpClient::Pool {
  static constexpr std::size_t kMaxIdle = 8;

  util::Mutex mutex;
  std::vector<TransferChannel> idle GUARDED_BY(mutex);

  Result<TransferChannel> take() {
    {
      util::MutexLock lock(mutex);
      if (!idle.empty()) {
        TransferChannel channel = std::move(idle.back());
        idle.pop_back();
        return channel;
      }
    }
    return TransferChannel::create();
  }

  // The reset drops every option of the finished transfer (its buffers die with it) but keeps
  // the channel's connections.
  void give_back(TransferChannel channel) {
    curl_easy_reset(channel.easy.get());
    util::MutexLock lock(mutex);
    if (idle.size() < kMaxIdle) idle.push_back(std::move(channel));
  }
};

HttpClient::HttpClient(ClientSettings settings, std::unique_ptr<Pool> pool)
    : settings_(std::move(settings)), pool_(std::move(pool)) {}

HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::create(ClientSettings settings) {
  ensure_curl_initialized();
  auto pool = std::make_unique<Pool>();
  auto first = TransferChannel::create();
  if (!first) return make_error("failed to build the HTTP client");
  {
    util::MutexLock lock(pool->mutex);
    pool->idle.push_back(std::move(*first));
  }
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(settings), std::move(pool)));
}

Result<ResponseHead> HttpClient::stream(const Request& request, const StreamHandlers& handlers,
                                        const runtime::StopToken& stop) const {
  auto channel = pool_->take();
  if (!channel) return make_error("failed to create a request handle");
  auto result = Transfer(*channel, settings_, handlers, stop).run(request);
  pool_->give_back(std::move(*channel));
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
    response.body_error = too_large ? *too_large : head.error();
  }
  return response;
}

Result<std::shared_ptr<HttpClient>> create_http_client(
    const platform::Env& env, std::optional<std::uint64_t> timeout_seconds,
    const platform::SystemProxySettings& system_proxy) {
  auto settings = client_settings_from_env(env, timeout_seconds);
  if (!settings) return settings.error();
  // A proxy variable wins over the system's settings, even for the scheme it does not serve.
  if (!settings->proxy) settings->system_proxy = system_proxy;
  return HttpClient::create(std::move(settings.value()));
}

}  // namespace tessel::net
