#include "net/client_settings.h"

#include <limits>

#include "log/log.h"
#include "util/redact.h"

namespace tessel::net {
namespace {

std::chrono::milliseconds from_seconds(std::uint64_t seconds) {
  constexpr std::uint64_t kMax = std::numeric_limits<long>::max() / 1000;
  return std::chrono::milliseconds(static_cast<long>(std::min(seconds, kMax)) * 1000);
}

}  // namespace

Result<ClientSettings> client_settings_from_env(const platform::Env& env,
                                                std::optional<std::uint64_t> timeout_seconds) {
  ClientSettings settings;
  settings.proxy = proxy_from_env(env);
  if (settings.proxy) {
    bool http = settings.proxy->applies_to == ProxyScheme::http;
    log::info(log::kMain, "use {} proxy: {}", http ? "http" : "https",
              util::redact_url(settings.proxy->address));
    if (auto checked = check_proxy_address(settings.proxy->address); !checked) {
      return checked.error();
    }
  }
  auto timeout = from_seconds(timeout_seconds.value_or(kDefaultTimeoutSeconds));
  settings.connect_timeout = timeout;
  settings.read_timeout = timeout;
  return settings;
}

}  // namespace tessel::net
