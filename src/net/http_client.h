// HttpClient: sends HTTP(S) requests with one set of ClientSettings over the connections of a
// ConnectionShare: its own, or one shared with other clients, whose requests to the same host
// then reuse each other's connections and TLS sessions and count against one limit of
// connections per host. Thread-safe: several threads may send requests over one client at the
// same time; it is held by shared_ptr so the tasks of one download share it cheaply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "net/client_settings.h"
#include "net/connection_share.h"
#include "net/http_types.h"
#include "platform/env.h"
#include "runtime/stop.h"
#include "util/result.h"

namespace tessel::net {

class HttpClient {
 public:
  static Result<std::shared_ptr<HttpClient>> create(
      ClientSettings settings, std::shared_ptr<ConnectionShare> share = nullptr);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `request` and streams the response to `handlers`. Gives the head on success, else the
  // client's error text; when the head had already been handed over, the error is about the body.
  // A stop requested through `stop` ends the transfer at once, idle or not ("transfer cancelled"),
  // and so does it end the wait for a connection when the host has all it may have.
  Result<ResponseHead> stream(const Request& request, const StreamHandlers& handlers,
                              const runtime::StopToken& stop) const;

  // Sends `request` and reads the whole body. Fails only when no response head arrived; a body
  // that breaks off, or grows past `max_body_bytes`, is reported in `body_error`. `stop` as for
  // stream().
  Result<Response> fetch(
      const Request& request, const runtime::StopToken& stop,
      std::size_t max_body_bytes = std::numeric_limits<std::size_t>::max()) const;

  const ClientSettings& settings() const { return settings_; }

 private:
  HttpClient(ClientSettings settings, std::shared_ptr<ConnectionShare> share);

  ClientSettings settings_;
  std::shared_ptr<ConnectionShare> share_;
};

// The client every feed and component request goes through: settings from the environment (see
// client_settings_from_env) and nothing else changed from the library's defaults. With no proxy
// variable set, `system_proxy` (the operating system's settings) routes the requests. `share`
// as for HttpClient::create.
Result<std::shared_ptr<HttpClient>> create_http_client(
    const platform::Env& env, std::optional<std::uint64_t> timeout_seconds = std::nullopt,
    const platform::SystemProxySettings& system_proxy = {},
    std::shared_ptr<ConnectionShare> share = nullptr);

}  // namespace tessel::net
