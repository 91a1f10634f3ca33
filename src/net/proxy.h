// The proxy a client uses, chosen from the environment. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "util/result.h"

namespace tessel::net {

// A proxy serves the request URLs of one scheme only.
enum class ProxyScheme { http, https };

// The proxy of one scheme: HTTP_PROXY, else http_proxy, serves http:// URLs; HTTPS_PROXY, else
// https_proxy, serves https:// URLs. Empty values count as set; values that are not UTF-8 do not.
std::optional<std::string> proxy_for_scheme(const platform::Env& env, ProxyScheme scheme);

// Fails for an address the client cannot use. A bare host[:port] is read as http://.
Result<void> check_proxy_address(std::string_view address);

}  // namespace tessel::net
