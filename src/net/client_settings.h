// What one HTTP client applies to every request it sends. A plain value.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/proxy.h"
#include "platform/env.h"
#include "platform/system_proxy.h"
#include "util/result.h"

namespace tessel::net {

inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Tessel/0.0.1";
inline constexpr std::uint64_t kDefaultTimeoutSeconds = 30;

// Where requests go, by the scheme of each request (and of each redirect's target): through the
// proxy at the address, or direct when it is empty.
struct ProxyRoutes {
  std::string http;
  std::string https;
  // Hosts that go direct whatever their scheme (see no_proxy_matches).
  std::string no_proxy;
};

struct ClientSettings {
  // When absent, the system's proxy settings below apply, and where they say nothing the
  // library's own discovery.
  std::optional<ProxyRoutes> proxy;
  platform::SystemProxySettings system_proxy;
  std::chrono::milliseconds connect_timeout{kDefaultTimeoutSeconds * 1000};
  // Bounds each wait for response data, never a whole transfer.
  std::chrono::milliseconds read_timeout{kDefaultTimeoutSeconds * 1000};
  // A transfer that moves fewer than `min_bytes_per_second` on average over `min_speed_period`
  // fails: a server sending a byte now and then never lets the read timeout expire.
  std::uint64_t min_bytes_per_second = 1000;
  std::chrono::milliseconds min_speed_period{60'000};
  // Empty: no User-Agent header.
  std::string user_agent{kUserAgent};
  int max_redirects = 10;
  // Set only by tests: PEM roots trusted in addition to the system's, so a test CA can sign the
  // test server's certificate while verification stays on.
  std::string test_root_certificates;
};

// The settings `create_http_client` builds: proxies from the environment, each scheme's own
// (logged, and checked) and NO_PROXY's hosts direct; connect and read timeouts of
// `timeout_seconds` (30 when absent); the fixed User-Agent.
Result<ClientSettings> client_settings_from_env(const platform::Env& env,
                                                std::optional<std::uint64_t> timeout_seconds);

// The settings of a client left at its defaults, as the error report uses: no User-Agent of
// ours, and for each scheme the environment's proxy (HTTP_PROXY else http_proxy, HTTPS_PROXY
// else https_proxy) when the client can use it, else a direct connection (logged), NO_PROXY's
// hosts direct too. A malformed
// variable must not stop the report of the failure it may have caused.
ClientSettings default_client_settings(const platform::Env& env);

}  // namespace tessel::net
