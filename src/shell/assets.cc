#include "shell/assets.h"

namespace tessel::shell {

std::optional<Asset> find_asset(AssetTable table, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& asset : table) {
    if (asset.path == path) return asset;
  }
  return std::nullopt;
}

}  // namespace tessel::shell
