// HTTP clients for tests: default settings with short timeouts, trusting the test CA too.
#pragma once

#include "net/client_factory.h"
#include "support/test_server.h"

namespace tessel::testing {

inline net::ClientFactory test_client_factory() {
  return [](std::optional<std::uint64_t>) -> Result<std::shared_ptr<net::HttpClient>> {
    net::ClientSettings settings;
    settings.connect_timeout = std::chrono::seconds(5);
    settings.read_timeout = std::chrono::seconds(5);
    settings.test_root_certificates = test_ca_pem();
    auto client = net::HttpClient::create(settings);
    if (!client) return client.error();
    return std::shared_ptr<net::HttpClient>(*client);
  };
}

}  // namespace tessel::testing
