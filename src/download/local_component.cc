/*
 * Picks the error that explains a failed set of components, and writes one component as JSON with
 * its keys in insertion order.
 */
#include "download/local_component.h"

namespace tessel::download {

Error download_failed(const std::vector<LocalComponent>& components) {
  for (const auto& component : components) {
    if (!component.path && !component.failure.empty()) {
      return Error{"Download failed", "Download failed: " + component.failure,
                   component.failure_kind};
    }
  }
  // Reached when no component without a path gives a failure text, also for an empty list.
  return make_error("Download failed");
}

nlohmann::ordered_json to_json(const LocalComponent& component) {
  nlohmann::ordered_json json;
  json["role"] = component.role;
  json["version"] = component.version;
  json["size"] = component.size;
  json["md5"] = component.md5;
  // nullptr becomes a JSON null, so the key is present even without a path.
  json["path"] = component.path ? nlohmann::ordered_json(*component.path) : nullptr;
  return json;
}

}  // namespace tessel::download
