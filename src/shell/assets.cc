/*
 * Finds the compiled-in file for a web view's URL: the origin is checked and cut off, query and
 * fragment are dropped, and the rest is percent-decoded and compared with the table's paths in
 * turn.
 */
#include "shell/assets.h"

#include <string>

#include "shell/navigation_policy.h"

namespace tessel::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41" becomes "A"; a '%' not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the '%': "%2F" gives 2 * 16 + 15 = 47, a '/', while a final "%4"
    // is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::optional<Asset> find_asset(AssetTable table, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& asset : table) {
    if (asset.path == path) return asset;
  }
  return std::nullopt;
}

std::optional<Asset> find_page_asset(AssetTable table, std::string_view url) {
  if (!is_document_of(url, kPageOrigin)) return std::nullopt;
  auto path = url.substr(kPageOrigin.size());
  // Cut before decoding, so an encoded "%3F" stays part of the path instead of starting a query.
  path = path.substr(0, path.find_first_of("?#"));
  return find_asset(table, percent_decoded(path));
}

}  // namespace tessel::shell
