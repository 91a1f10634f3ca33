#include "util/redact.h"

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

}  // namespace

std::string redact_url(std::string_view url) {
  auto start = authority_start(url);
  auto at = url.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  std::string out(url.substr(0, start));
  out += "***";
  out += url.substr(at);
  return out;
}

}  // namespace tessel::util
