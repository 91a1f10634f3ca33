/*
 * Decides from the system's settings how one URL is routed: a proxy address, direct, or no
 * opinion. system_proxy_for() picks the server by scheme, takes the host out of the URL with
 * libcurl's parser, and tests it against the exceptions, which are either IPv4 networks or glob
 * patterns. Both sides are lowered before they are compared.
 */
#include "net/system_proxy_rules.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>

#include "net/curl_handles.h"
#include "util/ascii.h"

namespace tessel::net {
namespace {

// "*" matches any run of characters, everything else itself.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // `star` is the last "*" met and `resume` the place in the text where its run currently ends.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last "*" takes in one more character and matching restarts behind it.
      // For "*ab" against "aab", "a" matches, "b" fails on the second "a", and the retry from
      // there succeeds.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A dotted IPv4 address of one to four parts ("169.254" is 169.254.0.0).
std::optional<std::uint32_t> ipv4(std::string_view text, bool allow_short) {
  std::uint32_t address = 0;
  int parts = 0;
  while (!text.empty() && parts < 4) {
    auto dot = text.find('.');
    auto part = text.substr(0, dot);
    // Starts out of range, so a part that does not parse cannot pass for a valid one.
    unsigned value = 256;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || part.empty() || value > 255) {
      return std::nullopt;
    }
    address = address << 8 | value;
    ++parts;
    if (dot == std::string_view::npos) {
      text = {};
      break;
    }
    text.remove_prefix(dot + 1);
    // A trailing dot, as in "10.", is refused; a fifth part is left over in `text` and refused
    // below.
    if (text.empty()) return std::nullopt;
  }
  if (!text.empty() || parts == 0 || (!allow_short && parts != 4)) return std::nullopt;
  // Moves the parts given to the top: "10.0" is two parts, shifted by 16 bits to 10.0.0.0. At
  // least one part was read, so the shift is at most 24.
  return address << (8 * (4 - parts));
}

// "10.0/16" against a host that is an IPv4 address.
bool network_matches(std::string_view pattern, std::string_view host) {
  auto slash = pattern.find('/');
  auto network = ipv4(pattern.substr(0, slash), true);
  auto address = ipv4(host, false);
  unsigned bits = 33;
  auto length = pattern.substr(slash + 1);
  auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bits);
  if (!network || !address || error != std::errc() || end != length.data() + length.size() ||
      bits > 32) {
    return false;
  }
  std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (*network & mask) == (*address & mask);
}

std::string address_of(const platform::ProxyServer& server, std::string_view scheme) {
  // An IPv6 address needs brackets to be told from its port.
  bool bare_ipv6 = server.host.find(':') != std::string::npos && server.host.front() != '[';
  std::string host = bare_ipv6 ? fmt::format("[{}]", server.host) : server.host;
  // A port of zero or less counts as none given, and the address goes out without one.
  if (server.port <= 0) return fmt::format("{}://{}", scheme, host);
  return fmt::format("{}://{}:{}", scheme, host, server.port);
}

}  // namespace

std::string url_host(std::string_view url) {
  ensure_curl_initialized();
  CurlUrl handle(curl_url());
  if (!handle) return {};
  std::string input(url);
  // Without flags libcurl does not supply a missing scheme, so "example.com" alone yields an empty
  // host.
  if (curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), 0) != CURLUE_OK) return {};
  char* raw = nullptr;
  CURLUcode code = curl_url_get(handle.get(), CURLUPART_HOST, &raw, 0);
  // curl_url_get allocates the string, so it is wrapped before the checks that may return.
  CurlText host(raw);
  if (code != CURLUE_OK || !host) return {};
  std::string_view name(host.get());
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  return util::ascii_lowered(name);
}

bool bypasses_system_proxy(const platform::SystemProxySettings& settings, std::string_view host) {
  std::string name = util::ascii_lowered(host);
  // The colon keeps an IPv6 address such as "::1", which has no dot, from counting as a simple
  // name.
  if (settings.exclude_simple_hostnames && name.find_first_of(".:") == std::string::npos) {
    return true;
  }
  for (const auto& exception : settings.exceptions) {
    std::string pattern = util::ascii_lowered(util::trim(exception));
    if (pattern.empty()) continue;
    // A pattern with a slash is read just as a network; if it is not a valid IPv4 one, it matches
    // nothing.
    bool matches = pattern.find('/') != std::string::npos ? network_matches(pattern, name)
                                                          : glob_matches(pattern, name);
    if (matches) return true;
  }
  return false;
}

std::optional<std::string> system_proxy_for(const platform::SystemProxySettings& settings,
                                            std::string_view url) {
  bool https = util::starts_with_ignoring_case(url, "https://");
  bool http = util::starts_with_ignoring_case(url, "http://");
  if (!http && !https) return std::nullopt;
  const auto& own = https ? settings.https : settings.http;
  if (!own && !settings.socks) return std::nullopt;
  auto host = url_host(url);
  // The empty string differs from nothing: Transfer::configure_hop() passes it to libcurl, which
  // then uses no proxy, while nothing leaves the choice to libcurl's own discovery.
  if (host.empty() || bypasses_system_proxy(settings, host)) return std::string();
  // Through SOCKS the proxy resolves host names, so names only its network knows still work.
  return own ? address_of(*own, "http") : address_of(*settings.socks, "socks5h");
}

}  // namespace tessel::net
