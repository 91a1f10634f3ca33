/*
 * Turns the proxy variables into the settings of one client, in a strict and a lenient form. The
 * strict one fails on the first address that check_proxy_address rejects; the lenient one logs the
 * reason and leaves that scheme direct.
 */
#include "net/client_settings.h"

#include <limits>

#include "log/log.h"
#include "net/no_proxy.h"
#include "util/redact.h"

namespace tessel::net {
namespace {

std::chrono::milliseconds from_seconds(std::uint64_t seconds) {
  // The cap is applied before multiplying, so the product cannot overflow a long: 30 gives 30000
  // ms, a huge value gives the largest whole second that fits.
  constexpr std::uint64_t kMax = std::numeric_limits<long>::max() / 1000;
  return std::chrono::milliseconds(static_cast<long>(std::min(seconds, kMax)) * 1000);
}

}  // namespace

Result<ClientSettings> client_settings_from_env(const platform::Env& env,
                                                std::optional<std::uint64_t> timeout_seconds) {
  ClientSettings settings;
  // Each scheme has its own proxy; a scheme without one goes direct.
  std::optional<ProxyRoutes> routes;
  for (auto scheme : {ProxyScheme::http, ProxyScheme::https}) {
    auto address = proxy_for_scheme(env, scheme);
    if (!address) continue;
    bool http = scheme == ProxyScheme::http;
    log::info(log::kMain, "use {} proxy: {}", http ? "http" : "https", util::redact_url(*address));
    if (auto checked = check_proxy_address(*address); !checked) return checked.error();
    // Created only once a proxy is found: with none, settings.proxy stays absent and the system's
    // settings still apply. If only HTTPS has a proxy, http stays empty, meaning direct.
    if (!routes) routes = ProxyRoutes{.no_proxy = no_proxy_from_env(env)};
    (http ? routes->http : routes->https) = *address;
  }
  settings.proxy = std::move(routes);
  auto timeout = from_seconds(timeout_seconds.value_or(kDefaultTimeoutSeconds));
  settings.connect_timeout = timeout;
  settings.read_timeout = timeout;
  return settings;
}

ClientSettings default_client_settings(const platform::Env& env) {
  ClientSettings settings;
  settings.user_agent.clear();
  auto usable = [&](ProxyScheme scheme) -> std::string {
    auto value = proxy_for_scheme(env, scheme);
    if (!value) return {};
    auto checked = check_proxy_address(*value);
    if (checked) return *value;
    log::info(log::kMain, "{} requests go direct: {}",
              scheme == ProxyScheme::http ? "http" : "https", checked.message());
    return {};
  };
  // Set even when both addresses are empty, so neither the system's proxy settings nor the
  // library's discovery steps in.
  settings.proxy = ProxyRoutes{.http = usable(ProxyScheme::http),
                               .https = usable(ProxyScheme::https),
                               .no_proxy = no_proxy_from_env(env)};
  return settings;
}

}  // namespace tessel::net
