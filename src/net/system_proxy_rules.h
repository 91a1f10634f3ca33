// How the operating system's proxy settings route one request. Consulted only when no proxy
// variable is set: a variable, even one that is not used for the request's scheme, switches them
// off (see create_http_client). Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/system_proxy.h"

namespace tessel::net {

// The host of `url` in lower case, IPv6 addresses without brackets; empty when it has none.
std::string url_host(std::string_view url);

// The proxy address for `url` ("http://host:port", or "socks5h://host:port" for a SOCKS
// server), "" when the URL's host is excepted and the request must go direct, or nothing when
// the settings have no proxy for the URL's scheme. An http:// URL uses the HTTP proxy, an
// https:// URL the HTTPS proxy; either falls back to the SOCKS proxy.
std::optional<std::string> system_proxy_for(const platform::SystemProxySettings& settings,
                                            std::string_view url);

// Whether requests to `host` go direct under `settings`: simple host names when they are
// excluded, and hosts matching an exception pattern ("*" stands for any run of characters;
// "10.0/16" is an IPv4 network). Case does not matter.
bool bypasses_system_proxy(const platform::SystemProxySettings& settings, std::string_view host);

}  // namespace tessel::net
