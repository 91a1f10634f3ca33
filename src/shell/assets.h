// Page files compiled into the executable, served to the web views by path.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tessel::shell {

struct Asset {
  std::string_view path;  // absolute, e.g. "/index.html"
  std::string_view mime_type;
  std::string_view bytes;
};

using AssetTable = std::span<const Asset>;

// The asset at `path`; "/" serves "/index.html".
std::optional<Asset> find_asset(AssetTable table, std::string_view path);

// The asset a web view's request for `url` gets. Only documents of the page's origin
// (kPageOrigin) are served; the path arrives percent-encoded ("/font/Nunito%20Sans.ttf") and is
// looked up decoded; query and fragment play no part.
std::optional<Asset> find_page_asset(AssetTable table, std::string_view url);

}  // namespace tessel::shell
