// ClientFactory: how an operation gets its HTTP clients, so tests can hand in clients that trust
// their test CA while production builds them from the environment.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "net/http_client.h"

namespace tessel::net {

using ClientFactory = std::function<Result<std::shared_ptr<HttpClient>>(
    std::optional<std::uint64_t> timeout_seconds)>;

// Reads the operating system's proxy settings when a client is built, so a change reaches the
// next client.
using SystemProxyReader = std::function<platform::SystemProxySettings()>;

// create_http_client with `env` and, when given, the system's proxy settings. The clients it
// makes share their connections (see ConnectionShare).
inline ClientFactory env_client_factory(platform::Env env,
                                        SystemProxyReader system_proxy = nullptr) {
  auto share = ConnectionShare::create();
  return [env = std::move(env), system_proxy = std::move(system_proxy),
          share = share ? *share : nullptr](std::optional<std::uint64_t> timeout_seconds) {
    return create_http_client(env, timeout_seconds,
                              system_proxy ? system_proxy() : platform::SystemProxySettings{},
                              share);
  };
}

// Clients left at their defaults, with the environment's proxies only where usable (see
// default_client_settings); the timeout argument is not used.
inline ClientFactory default_client_factory(platform::Env env) {
  return [env = std::move(env)](std::optional<std::uint64_t>) {
    return HttpClient::create(default_client_settings(env));
  };
}

}  // namespace tessel::net
