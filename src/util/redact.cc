#include "util/redact.h"

#include <array>
#include <cctype>

namespace tessel::util {
namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// Where the authority starts: after "<scheme>://" or a leading "//", else at the start.
std::size_t authority_start(std::string_view url) {
  if (url.starts_with("//")) return 2;
  auto marker = url.find("://");
  if (marker == std::string_view::npos || marker == 0) return 0;
  auto first = url[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return 0;
  for (std::size_t i = 1; i < marker; ++i) {
    if (!is_scheme_char(url[i])) return 0;
  }
  return marker + 3;
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether `text` up to its first "/", "?", "#" or "\" reads as a host with an optional port of
// digits.
bool starts_with_host(std::string_view text) {
  auto end = text.find_first_of("/?#\\");
  auto host = text.substr(0, end);
  auto colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    if (!all_digits(host.substr(colon + 1))) return false;
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  for (char c : host) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-' || c == '_' || c == '~' || c == '%' || c == '[' || c == ']' ||
                 c == ':';
    if (!plain) return false;
  }
  return true;
}

// Whether the authority ends in a colon and something that is no port number ("user:pa" of
// "user:pa/ss@host"): read as a URL parser reads it, that address does not parse.
bool has_broken_port(std::string_view authority) {
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos || authority.find(']', colon) != std::string_view::npos) {
    return false;
  }
  auto port = authority.substr(colon + 1);
  return port.empty() || !all_digits(port);
}

// Where the user information ends (its "@"), if the address has one. It ends in the authority,
// which a URL parser ends at the first "/", "?", "#" or "\"; an "@" after that belongs to the
// path or the query. Two shapes are taken for user information holding one of those characters
// unescaped, and hidden up to an "@" that a host follows: an authority ending in a port that is
// no number ("user:pa/ss@host"), and one ending at "#" with a colon after it ("us#er:pw@host"),
// as a fragment, which is never sent, seldom holds both.
std::size_t user_info_end(std::string_view url, std::size_t start) {
  auto end = url.find_first_of("/?#\\", start);
  auto authority =
      url.substr(start, end == std::string_view::npos ? url.size() - start : end - start);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) return start + at;
  if (end == std::string_view::npos || (!has_broken_port(authority) && url[end] != '#')) {
    return std::string_view::npos;
  }
  for (auto at = url.rfind('@'); at != std::string_view::npos && at > end;
       at = url.rfind('@', at - 1)) {
    if (url.substr(start, at - start).find(':') != std::string_view::npos &&
        starts_with_host(url.substr(at + 1))) {
      return at;
    }
  }
  return std::string_view::npos;
}

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A parameter name, percent-decoded and in lower case.
std::string plain_name(std::string_view name) {
  std::string plain;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size() && hex_value(name[i + 1]) >= 0 &&
        hex_value(name[i + 2]) >= 0) {
      plain += lower(static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2])));
      i += 2;
    } else {
      plain += lower(name[i]);
    }
  }
  return plain;
}

// Names of query parameters that carry credentials: tokens, signatures of signed addresses,
// keys, passwords.
bool names_a_secret(std::string_view name) {
  auto plain = plain_name(name);
  static constexpr std::array<std::string_view, 6> kExact = {"sig",  "key", "auth",
                                                             "code", "pwd", "pass"};
  for (auto exact : kExact) {
    if (plain == exact) return true;
  }
  static constexpr std::array<std::string_view, 10> kParts = {
      "token",      "secret", "signature", "password", "passwd",
      "credential", "apikey", "api_key",   "api-key",  "session"};
  for (auto part : kParts) {
    if (plain.find(part) != std::string::npos) return true;
  }
  return plain.ends_with("_key") || plain.ends_with("-key") || plain.ends_with("accesskeyid");
}

// `params` ("a=1&b=2") with the values of secret-naming parameters written as "***".
std::string hide_secret_values(std::string_view params) {
  std::string out;
  std::size_t begin = 0;
  while (begin <= params.size()) {
    auto end = params.find_first_of("&;", begin);
    if (end == std::string_view::npos) end = params.size();
    auto param = params.substr(begin, end - begin);
    auto equals = param.find('=');
    if (equals != std::string_view::npos && equals + 1 < param.size() &&
        names_a_secret(param.substr(0, equals))) {
      out += param.substr(0, equals + 1);
      out += "***";
    } else {
      out += param;
    }
    if (end == params.size()) break;
    out += params[end];
    begin = end + 1;
  }
  return out;
}

}  // namespace

std::string redact_url(std::string_view url) {
  auto start = authority_start(url);
  std::string out(url.substr(0, start));
  auto at = user_info_end(url, start);
  std::size_t rest = start;
  if (at != std::string_view::npos) {
    out += "***";
    rest = at;
  }
  // The query and the fragment: values of parameters named like credentials go.
  auto query = url.find_first_of("?#", rest);
  if (query == std::string_view::npos) {
    out += url.substr(rest);
    return out;
  }
  out += url.substr(rest, query - rest);
  auto fragment = url.find('#', query + 1);
  if (url[query] == '#') fragment = query;
  if (url[query] == '?') {
    out += '?';
    auto end = fragment == std::string_view::npos ? url.size() : fragment;
    out += hide_secret_values(url.substr(query + 1, end - query - 1));
  }
  if (fragment != std::string_view::npos) {
    out += '#';
    out += hide_secret_values(url.substr(fragment + 1));
  }
  return out;
}

}  // namespace tessel::util
