#include "net/no_proxy.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "util/ascii.h"
#include "util/utf8.h"

namespace tessel::net {
namespace {

// An IPv4 (4 bytes) or IPv6 (16 bytes) address in network order.
struct Address {
  int family = AF_INET;
  std::array<unsigned char, 16> bytes{};
  unsigned bits() const { return family == AF_INET ? 32 : 128; }
};

std::optional<Address> parse_address(const std::string& text) {
  Address address;
  if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) return address;
  address.family = AF_INET6;
  if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

// Whether the first `bits` bits of two addresses of one family agree.
bool same_prefix(const Address& a, const Address& b, unsigned bits) {
  for (unsigned i = 0; i < bits / 8; ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  unsigned rest = bits % 8;
  if (rest == 0) return true;
  auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (a.bytes[bits / 8] & mask) == (b.bytes[bits / 8] & mask);
}

// A prefix length read as curl reads it, with C's atoi: white space, a sign, then the leading
// digits, the rest ignored ("24abc" is 24, "" is 0). A negative length or one beyond int is none.
std::optional<unsigned> prefix_length(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() &&
         std::string_view(" \t\n\v\f\r").find(text[at]) != std::string_view::npos) {
    ++at;
  }
  bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  unsigned value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + static_cast<unsigned>(text[at] - '0');
    if (value > static_cast<unsigned>(std::numeric_limits<int>::max())) return std::nullopt;
  }
  if (negative && value != 0) return std::nullopt;
  return value;
}

// "10.0.0.0/8" or "::1" against an address; no prefix length, or 0, means the whole address.
bool address_matches(std::string_view entry, const Address& host) {
  auto slash = entry.find('/');
  unsigned bits = host.bits();
  if (slash != std::string_view::npos) {
    auto length = prefix_length(entry.substr(slash + 1));
    if (!length || *length > host.bits()) return false;
    if (*length != 0) bits = *length;
    entry = entry.substr(0, slash);
  }
  auto network = parse_address(std::string(entry));
  return network && network->family == host.family && same_prefix(*network, host, bits);
}

// "example.com" or ".example.com" against a host name.
bool name_matches(std::string_view entry, std::string_view name) {
  if (entry.ends_with('.')) entry.remove_suffix(1);
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.empty()) return false;
  if (entry.size() == name.size()) return util::equals_ignoring_case(entry, name);
  return entry.size() < name.size() && name[name.size() - entry.size() - 1] == '.' &&
         util::equals_ignoring_case(entry, name.substr(name.size() - entry.size()));
}

std::vector<std::string_view> entries_of(std::string_view list) {
  std::vector<std::string_view> entries;
  std::size_t at = 0;
  while (at < list.size()) {
    auto end = list.find_first_of(", \t", at);
    if (end == std::string_view::npos) end = list.size();
    if (end > at) entries.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return entries;
}

}  // namespace

std::string no_proxy_from_env(const platform::Env& env) {
  for (std::string_view name : {"NO_PROXY", "no_proxy"}) {
    auto value = env.get(name);
    if (value && util::is_valid_utf8(*value)) return *value;
  }
  return {};
}

bool no_proxy_matches(std::string_view no_proxy, std::string_view host) {
  // Only the whole list "*" is every host; with blanks around it, "*" is an entry naming a host.
  if (no_proxy == "*") return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) return false;
  auto address = parse_address(util::ascii_lowered(host));
  std::string name = util::ascii_lowered(host);
  if (!address && name.ends_with('.')) name.pop_back();
  for (auto entry : entries_of(no_proxy)) {
    if (address ? address_matches(entry, *address) : name_matches(entry, name)) return true;
  }
  return false;
}

}  // namespace tessel::net
