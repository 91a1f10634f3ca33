/*
 * Tests a parsed feed and sizes its downloads before they start. The file name taken from a
 * component's address is the shared key: it shows which two components would overwrite each other,
 * and it finds the cached file whose space a new download gives back. The sizes come from disk in
 * cached_sizes and are then passed to download_room, which only does arithmetic.
 */
#include "install/preflight.h"

#include <system_error>

#include "download/file_name.h"
#include "util/ascii.h"

namespace tessel::install {

Result<void> check_digests(const parser::Config& feed) {
  for (const auto& component : feed.componments) {
    if (!component.md5.empty() || !util::starts_with_ignoring_case(component.url, "http://")) {
      continue;
    }
    return make_error(component.role + " has no digest and its address is plain http");
  }
  return {};
}

Result<void> check_distinct_file_names(const parser::Config& feed) {
  std::map<std::string, std::string> role_by_name;
  for (const auto& component : feed.componments) {
    auto name = download::get_file_name(component.url);
    if (!name || name->empty()) continue;  // that download fails on its own, with its reason
    auto [it, inserted] = role_by_name.emplace(*name, component.role);
    if (!inserted) {
      return make_error("components " + it->second + " and " + component.role +
                        " would both download to " + *name);
    }
  }
  return {};
}

SpaceNeed download_room(const parser::Config& feed, const std::filesystem::path& cache,
                        const CachedSizes& cached) {
  SpaceNeed need{.folder = cache};
  for (const auto& component : feed.componments) {
    // Counted before the name is looked at, so a component whose address yields no name still adds
    // to the room needed.
    need.bytes = add_sizes(need.bytes, component.size);
    auto name = download::get_file_name(component.url);
    if (!name) continue;
    if (auto file = cached.find(*name); file != cached.end()) {
      need.reclaimed = add_sizes(need.reclaimed, file->second);
    }
  }
  return need;
}

CachedSizes cached_sizes(const parser::Config& feed, const std::filesystem::path& cache) {
  CachedSizes sizes;
  for (const auto& component : feed.componments) {
    auto name = download::get_file_name(component.url);
    if (!name || name->empty()) continue;
    std::error_code ec;
    auto size = std::filesystem::file_size(cache / *name, ec);
    // A file whose size cannot be read, as when it is not there, is left out and gives back no
    // room.
    if (!ec) sizes.emplace(*name, size);
  }
  return sizes;
}

}  // namespace tessel::install
