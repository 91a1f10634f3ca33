/*
 * Keeps feeds in a map behind one mutex and hands out copies; a lookup matches the URL text
 * exactly, and a later put for a URL replaces the earlier feed.
 */
#include "parser/feed_cache.h"

namespace tessel::parser {

std::optional<Config> FeedCache::get(std::string_view url) const {
  util::MutexLock lock(mutex_);
  auto it = entries_.find(url);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void FeedCache::put(std::string url, Config config) {
  util::MutexLock lock(mutex_);
  entries_.insert_or_assign(std::move(url), std::move(config));
}

std::optional<Config> get_config_from_map(std::string_view url, const FeedCache& cache) {
  return cache.get(url);
}

}  // namespace tessel::parser
