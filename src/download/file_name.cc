#include "download/file_name.h"

#include "net/url.h"

namespace tessel::download {
namespace {

// The path of a serialized URL: from the first "/" after the authority to the query or fragment.
std::string_view path_of(std::string_view href) {
  auto scheme_end = href.find("://");
  std::size_t from = scheme_end == std::string_view::npos ? href.find(':') + 1 : scheme_end + 3;
  if (scheme_end != std::string_view::npos) {
    from = href.find_first_of("/?#", from);
    if (from == std::string_view::npos || href[from] != '/') return {};
  }
  auto to = href.find_first_of("?#", from);
  return href.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
}

}  // namespace

Result<std::string> get_file_name(std::string_view url) {
  auto parsed = net::Url::parse(url);
  if (!parsed) return parsed.error();
  auto path = path_of(parsed->href());
  auto slash = path.rfind('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  // A parsed URL escapes everything outside ASCII, so ASCII lower-casing is the whole job.
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace tessel::download
