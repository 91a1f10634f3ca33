#include "net/url.h"

#include <fmt/format.h>

#include "net/curl_handles.h"
#include "util/ascii.h"
#include "util/redact.h"

namespace tessel::net {
namespace {

// Schemes libcurl cannot fetch are still parsed, as a browser does; encoding is done before.
constexpr unsigned kSetFlags = CURLU_NON_SUPPORT_SCHEME;

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// The scheme a text starts with ("https" of "https://h/"), empty when it starts with none.
std::string_view leading_scheme(std::string_view text) {
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
    return {};
  }
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == ':') return text.substr(0, i);
    if (!is_scheme_char(text[i])) return {};
  }
  return {};
}

// Where the path starts: after "<scheme>://<authority>" or "//<authority>", else at the start.
std::size_t path_start(std::string_view text) {
  auto scheme = leading_scheme(text);
  std::size_t from = scheme.empty() ? 0 : scheme.size() + 1;
  if (text.substr(from).rfind("//", 0) != 0) return from;
  auto end = text.find_first_of("/?#", from + 2);
  return end == std::string_view::npos ? text.size() : end;
}

// Percent-encodes what the URL standard encodes in the path, query and fragment of an http(s)
// URL: controls, space and non-ASCII bytes everywhere; " < > ` { } in the path, " < > ' in the
// query, " < > ` in the fragment. The authority is left to the parser, escapes stay as they are.
std::string standard_encoded(std::string_view text) {
  enum class Part { path, query, fragment };
  auto start = path_start(text);
  std::string out(text.substr(0, start));
  Part part = Part::path;
  for (char c : text.substr(start)) {
    auto byte = static_cast<unsigned char>(c);
    if (part == Part::path && c == '?') part = Part::query;
    if (part != Part::fragment && c == '#') {
      part = Part::fragment;
      out += c;
      continue;
    }
    std::string_view set = part == Part::path ? "\"<>`{}" : part == Part::query ? "\"<>'" : "\"<>`";
    if (byte <= 0x20 || byte >= 0x7F || set.find(c) != std::string_view::npos) {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

Result<std::string> get_part(CURLU* handle, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  CURLUcode code = curl_url_get(handle, part, &raw, flags);
  CurlText text(raw);
  if (code != CURLUE_OK) return make_error(curl_url_strerror(code));
  return std::string(text.get());
}

Result<void> set_url(CURLU* handle, std::string_view text) {
  std::string input = standard_encoded(text);
  CURLUcode code = curl_url_set(handle, CURLUPART_URL, input.c_str(), kSetFlags);
  if (code != CURLUE_OK) return make_error(curl_url_strerror(code));
  return {};
}

// For http(s), a backslash before the query counts as a slash.
std::string with_special_slashes(std::string cleaned) {
  for (char& c : cleaned) {
    if (c == '?' || c == '#') break;
    if (c == '\\') c = '/';
  }
  return cleaned;
}

// What a browser does to a reference before parsing it: surrounding spaces and control
// characters go, tabs and newlines anywhere go, and for http(s) backslashes become slashes.
std::string browser_preprocessed(std::string_view reference, bool special) {
  std::string out = cleaned_address(reference);
  return special ? with_special_slashes(std::move(out)) : out;
}

bool is_special_scheme(std::string_view scheme) {
  return util::equals_ignoring_case(scheme, "http") || util::equals_ignoring_case(scheme, "https");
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

std::string cleaned_address(std::string_view text) {
  auto outside = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && outside(text.front())) text.remove_prefix(1);
  while (!text.empty() && outside(text.back())) text.remove_suffix(1);
  std::string out;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

Result<Url> Url::parse(std::string_view text) {
  auto cleaned = cleaned_address(text);
  if (is_special_scheme(leading_scheme(cleaned)))
    cleaned = with_special_slashes(std::move(cleaned));
  ensure_curl_initialized();
  CurlUrl handle(curl_url());
  if (!handle) return make_error("out of memory");
  if (auto set = set_url(handle.get(), cleaned); !set) {
    return make_error(fmt::format("invalid url `{}`: {}", util::redact_url(text), set.message()));
  }
  return from_handle(handle.get(), text);
}

Result<Url> Url::parse_http(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return make_error(fmt::format("invalid address `{}`: {}", util::redact_url(text), why));
  };
  std::string cleaned = browser_preprocessed(text, true);
  auto scheme = leading_scheme(cleaned);
  if (scheme.empty()) return invalid("it has no scheme (http:// or https://)");
  if (!is_special_scheme(scheme)) {
    // The scheme is not named: in "user:password@host" it is the user.
    return invalid("its scheme is neither http nor https");
  }
  ensure_curl_initialized();
  CurlUrl handle(curl_url());
  if (!handle) return make_error("out of memory");
  if (auto set = set_url(handle.get(), cleaned); !set) return invalid(set.message());
  return from_handle(handle.get(), text);
}

std::string Url::request_target() const {
  return without_fragment(href_);
}

Result<Url> Url::join(std::string_view reference) const {
  std::string cleaned = browser_preprocessed(reference, is_special_scheme(scheme_));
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
