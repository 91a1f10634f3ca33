// HTTP clients for tests that trust the test CA as well as the system's roots, so TLS
// verification stays on against the test server.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "net/client_factory.h"
#include "platform/env.h"
#include "support/test_server.h"

namespace tessel::testing {

// Clients built from `env` as the installer builds them, also trusting `ca_pem`; `timeout`
// replaces the connect and read timeouts when given.
inline net::ClientFactory clients_trusting(
    platform::Env env, std::string ca_pem,
    std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  return [env = std::move(env), ca_pem = std::move(ca_pem),
          timeout](std::optional<std::uint64_t> timeout_seconds)
             -> Result<std::shared_ptr<net::HttpClient>> {
    auto settings = net::client_settings_from_env(env, timeout_seconds);
    if (!settings) return settings.error();
    settings->test_root_certificates = ca_pem;
    if (timeout) settings->connect_timeout = settings->read_timeout = *timeout;
    return net::HttpClient::create(std::move(*settings));
  };
}

// Clients as the error report builds them from `env` (default settings, usable proxies only),
// also trusting `ca_pem`.
inline net::ClientFactory default_clients_trusting(platform::Env env, std::string ca_pem) {
  return [env = std::move(env), ca_pem = std::move(ca_pem)](
             std::optional<std::uint64_t>) -> Result<std::shared_ptr<net::HttpClient>> {
    auto settings = net::default_client_settings(env);
    settings.test_root_certificates = ca_pem;
    return net::HttpClient::create(std::move(settings));
  };
}

// No proxy, 5 s timeouts, the test CA trusted.
inline net::ClientFactory test_client_factory() {
  return clients_trusting({}, test_ca_pem(), std::chrono::seconds(5));
}

}  // namespace tessel::testing
