// The hosts that skip the environment's proxies: NO_PROXY, read as curl reads it. Pure; any
// thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"

namespace tessel::net {

// NO_PROXY, else no_proxy; "" when neither is set (or neither is UTF-8).
std::string no_proxy_from_env(const platform::Env& env);

// Whether requests to `host` (a name, an IPv4 address, or an IPv6 address with or without its
// brackets) go direct under the list `no_proxy`. The list being exactly "*" matches every host.
// Otherwise its entries, separated by commas or blanks, are names, which match themselves and
// every name under them ("example.com" and ".example.com" both match "www.example.com", never
// "notexample.com"), or addresses, optionally with a prefix length ("10.0.0.0/8", "::1"), which
// match addresses only; the length's leading digits count ("24abc" is 24, none is the whole
// address). Case and one trailing dot do not matter; names are never resolved.
bool no_proxy_matches(std::string_view no_proxy, std::string_view host);

}  // namespace tessel::net
