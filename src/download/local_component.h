// LocalComponent: one component of the feed once downloaded, later installed. Plain value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace tessel::download {

struct LocalComponent {
  std::string role;
  std::string version;
  // The digest the download was checked against.
  std::string md5;
  // The downloaded archive; absent when the component could not be downloaded.
  std::optional<std::string> path;
  std::uint64_t size = 0;
  // Without a path: what failed and why, naming the archive ("engine <address>: <cause>"); empty
  // when the download was stopped because another one had failed.
  std::string failure;
  ErrorKind failure_kind = ErrorKind::release;
};

// "Download failed", detailed by the first component that failed on its own (not stopped because
// another had failed).
Error download_failed(const std::vector<LocalComponent>& components);

// {"role","version","size","md5","path"} in that order; a missing path is null.
nlohmann::ordered_json to_json(const LocalComponent& component);

}  // namespace tessel::download
