#include "parser/feed_cache.h"

#include "log/log.h"
#include "parser/feed_fetch.h"

namespace tessel::parser {

std::optional<Config> FeedCache::get(std::string_view url) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(url);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void FeedCache::put(std::string url, Config config) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::move(url), std::move(config));
}

std::optional<Config> get_config_from_map(std::string_view url, const FeedCache& cache) {
  return cache.get(url);
}

Result<Component> get_alternate_component(const net::HttpClient& client,
                                          const std::string& alternate_url, std::string_view role,
                                          FeedCache& cache) {
  auto config = get_config_from_map(alternate_url, cache);
  if (!config) {
    if (!parse_yml(client, alternate_url, "", cache)) return make_error("get yml info failure");
    config = get_config_from_map(alternate_url, cache);
    if (!config) return make_error("not found");
  }
  for (auto& component : config->componments) {
    if (component.role != role) continue;
    log::info(log::kParser, "found alternate component {}, md5 {}", role, component.md5);
    return std::move(component);
  }
  return make_error("not found");
}

}  // namespace tessel::parser
