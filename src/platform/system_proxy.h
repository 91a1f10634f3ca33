// The proxy settings the operating system keeps for the user, as plain values. One function per
// OS reads them; the rules for using them are the HTTP layer's (net/system_proxy_rules.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessel::platform {

struct ProxyServer {
  std::string host;
  int port = 0;  // 0 when the settings give none

  bool operator==(const ProxyServer&) const = default;
};

struct SystemProxySettings {
  std::optional<ProxyServer> http;   // for http:// URLs
  std::optional<ProxyServer> https;  // for https:// URLs
  std::optional<ProxyServer> socks;  // for both, when their own is not set
  // Host patterns that go direct: "*" stands for any run of characters ("*.local"), and
  // "169.254/16" for an IPv4 network.
  std::vector<std::string> exceptions;
  // Host names without a dot ("intranet") go direct.
  bool exclude_simple_hostnames = false;

  bool operator==(const SystemProxySettings&) const = default;
};

// The user's current settings (macOS: the system configuration's proxies). Empty on Linux,
// where the proxy variables of the environment are the system's settings and the HTTP library
// reads those itself. Any thread.
SystemProxySettings system_proxy_settings();

}  // namespace tessel::platform
