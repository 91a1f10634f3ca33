/*
 * Reads the proxy variables of one scheme and checks whether an address is one the client can use.
 * The two steps are separate: proxy_for_scheme() cleans a value but does not validate it, so its
 * result may still fail check_proxy_address().
 */
#include "net/proxy.h"

#include <fmt/format.h>

#include <array>

#include "net/url.h"
#include "util/redact.h"
#include "util/utf8.h"

namespace tessel::net {
namespace {

std::optional<std::string> read_var(const platform::Env& env, std::string_view upper,
                                    std::string_view lower) {
  for (auto name : {upper, lower}) {
    // A value that is not UTF-8 is passed over and the lower-case name gets its turn; an empty one
    // ends the search.
    auto value = env.get(name);
    // Pasted with a space or a line break, it is the same proxy.
    if (value && util::is_valid_utf8(*value)) return cleaned_address(*value);
  }
  return std::nullopt;
}

bool has_scheme(std::string_view address) {
  return address.find("://") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> proxy_for_scheme(const platform::Env& env, ProxyScheme scheme) {
  return scheme == ProxyScheme::http ? read_var(env, "HTTP_PROXY", "http_proxy")
                                     : read_var(env, "HTTPS_PROXY", "https_proxy");
}

Result<void> check_proxy_address(std::string_view address) {
  auto invalid = [&] {
    // Redacted because a proxy address can carry a user name and password.
    return make_error(fmt::format("invalid proxy address `{}`", util::redact_url(address)));
  };
  if (address.empty()) return invalid();
  std::string full = has_scheme(address) ? std::string(address) : fmt::format("http://{}", address);
  auto url = Url::parse(full);
  if (!url) return invalid();
  constexpr std::array<std::string_view, 6> kSchemes = {"http",    "https",  "socks4",
                                                        "socks4a", "socks5", "socks5h"};
  for (auto scheme : kSchemes) {
    if (url->scheme() == scheme) return {};
  }
  return invalid();
}

}  // namespace tessel::net
