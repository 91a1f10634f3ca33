#include "util/redact.h"

namespace tessel::util {

std::string redact_url_credentials(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  auto authority_start = scheme_end + 3;
  auto authority_end = url.find_first_of("/?#", authority_start);
  auto authority = url.substr(authority_start, authority_end == std::string_view::npos
                                                   ? std::string_view::npos
                                                   : authority_end - authority_start);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authority_start)) + "***" +
         std::string(url.substr(authority_start + at));
}

}  // namespace tessel::util
