// The feed cache: every completed feed by the exact URL it was asked for, for the whole process.
// Thread-safe; the lock is held for one lookup-and-copy or one insert, never across a request.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "parser/feed.h"
#include "util/result.h"

namespace tessel::parser {

class FeedCache {
 public:
  std::optional<Config> get(std::string_view url) const;
  void put(std::string url, Config config);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Config, std::less<>> entries_;  // guarded by mutex_
};

// The process's feed cache.
inline FeedCache CONFIG_MAP;  // NOLINT: process-wide by design

// A copy of the cached feed for exactly `url`.
std::optional<Config> get_config_from_map(std::string_view url,
                                          const FeedCache& cache = CONFIG_MAP);

// The first component with exactly `role` in the alternate feed, read once and then served from
// the cache. Fails with "get yml info failure" when the feed cannot be read, "not found" when no
// component has the role.
Result<Component> get_alternate_component(const net::HttpClient& client,
                                          const std::string& alternate_url, std::string_view role,
                                          FeedCache& cache = CONFIG_MAP);

}  // namespace tessel::parser
