// LocalComponent: one component of the feed once downloaded, later installed. Plain value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tessel::download {

struct LocalComponent {
  std::string role;
  std::string version;
  // The digest the download was checked against.
  std::string md5;
  // The downloaded archive; absent when the component could not be downloaded.
  std::optional<std::string> path;
  std::uint64_t size = 0;
};

// {"role","version","size","md5","path"} in that order; a missing path is null.
nlohmann::ordered_json to_json(const LocalComponent& component);

}  // namespace tessel::download
