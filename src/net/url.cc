#include "net/url.h"

#include <fmt/format.h>

#include "net/curl_handles.h"
#include "util/redact.h"

namespace tessel::net {
namespace {

// Spaces become %20 and schemes libcurl cannot fetch are still parsed, as a browser does.
constexpr unsigned kSetFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

Result<std::string> get_part(CURLU* handle, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  CURLUcode code = curl_url_get(handle, part, &raw, flags);
  CurlText text(raw);
  if (code != CURLUE_OK) return make_error(curl_url_strerror(code));
  return std::string(text.get());
}

Result<void> set_url(CURLU* handle, std::string_view text) {
  std::string input(text);
  CURLUcode code = curl_url_set(handle, CURLUPART_URL, input.c_str(), kSetFlags);
  if (code != CURLUE_OK) return make_error(curl_url_strerror(code));
  return {};
}

// What a browser does to a reference before parsing it: surrounding spaces and control
// characters go, tabs and newlines anywhere go, and for http(s) a backslash before the query
// counts as a slash.
std::string browser_preprocessed(std::string_view reference, bool special) {
  auto outside = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!reference.empty() && outside(reference.front())) reference.remove_prefix(1);
  while (!reference.empty() && outside(reference.back())) reference.remove_suffix(1);
  std::string out;
  bool in_path = true;
  for (char c : reference) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '?' || c == '#') in_path = false;
    out += (special && in_path && c == '\\') ? '/' : c;
  }
  return out;
}

std::string without_fragment(const std::string& href) {
  return href.substr(0, href.find('#'));
}

}  // namespace

Result<Url> Url::from_handle(CURLU* handle, std::string_view input) {
  auto href = get_part(handle, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!href)
    return make_error(fmt::format("invalid url `{}`: {}", util::redact_url(input), href.message()));
  auto scheme = get_part(handle, CURLUPART_SCHEME, 0);
  if (!scheme)
    return make_error(
        fmt::format("invalid url `{}`: {}", util::redact_url(input), scheme.message()));
  return Url(std::move(href.value()), std::move(scheme.value()));
}

Result<Url> Url::parse(std::string_view text) {
  ensure_curl_initialized();
  CurlUrl handle(curl_url());
  if (!handle) return make_error("out of memory");
  if (auto set = set_url(handle.get(), text); !set) {
    return make_error(fmt::format("invalid url `{}`: {}", util::redact_url(text), set.message()));
  }
  return from_handle(handle.get(), text);
}

Result<Url> Url::join(std::string_view reference) const {
  std::string cleaned = browser_preprocessed(reference, scheme_ == "http" || scheme_ == "https");
  // libcurl takes an empty reference or a lone fragment as a path; a browser keeps the base.
  if (cleaned.empty() || cleaned.starts_with('#')) {
    return Url(without_fragment(href_) + cleaned, scheme_);
  }
  CurlUrl handle(curl_url());
  if (!handle) return make_error("out of memory");
  auto base = set_url(handle.get(), href_);
  auto joined = base ? set_url(handle.get(), cleaned) : base;
  if (!joined) {
    return make_error(fmt::format("cannot resolve `{}` against `{}`: {}",
                                  util::redact_url(reference), util::redact_url(href_),
                                  joined.message()));
  }
  return from_handle(handle.get(), reference);
}

}  // namespace tessel::net
