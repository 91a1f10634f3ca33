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

struct ClientSettings {
  // When absent, the system's proxy settings below apply, and where they say nothing the
  // library's own discovery.
  std::optional<ProxySetting> proxy;
  platform::SystemProxySettings system_proxy;
  std::chrono::milliseconds connect_timeout{kDefaultTimeoutSeconds * 1000};
  // Bounds each wait for response data, never a whole transfer.
  std::chrono::milliseconds read_timeout{kDefaultTimeoutSeconds * 1000};
  std::string user_agent{kUserAgent};
  long max_redirects = 10;
  // Set only by tests: PEM roots trusted in addition to the system's, so a test CA can sign the
  // test server's certificate while verification stays on.
  std::string test_root_certificates;
};

// The settings `create_http_client` builds: proxy from the environment (logged, and checked),
// connect and read timeouts of `timeout_seconds` (30 when absent), the fixed User-Agent.
Result<ClientSettings> client_settings_from_env(const platform::Env& env,
                                                std::optional<std::uint64_t> timeout_seconds);

}  // namespace tessel::net
