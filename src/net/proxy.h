// The proxy a client uses, chosen from the environment. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "util/result.h"

namespace tessel::net {

// A proxy serves the request URLs of one scheme only; the other scheme goes direct.
enum class ProxyScheme { http, https };

struct ProxySetting {
  ProxyScheme applies_to = ProxyScheme::http;
  std::string address;  // as the environment gave it
};

// HTTP_PROXY, else http_proxy, serves http:// URLs. Only when neither is set, HTTPS_PROXY, else
// https_proxy, serves https:// URLs. Empty values count as set; values that are not UTF-8 do not.
std::optional<ProxySetting> proxy_from_env(const platform::Env& env);

// The variable of one scheme alone: HTTP_PROXY else http_proxy, or HTTPS_PROXY else
// https_proxy, read the same way.
std::optional<std::string> proxy_for_scheme(const platform::Env& env, ProxyScheme scheme);

// Fails for an address the client cannot use. A bare host[:port] is read as http://.
Result<void> check_proxy_address(std::string_view address);

}  // namespace tessel::net
