// The feed cache: every completed feed by the exact URL it was asked for. Start-up keeps one for
// the whole process (`CONFIG_MAP`) and hands it down. Thread-safe; the lock is held for one
// lookup-and-copy or one insert, never across a request.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "parser/feed.h"
#include "util/mutex.h"

namespace tessel::parser {

class FeedCache {
 public:
  std::optional<Config> get(std::string_view url) const;
  void put(std::string url, Config config);

 private:
  mutable util::Mutex mutex_;
  std::map<std::string, Config, std::less<>> entries_ GUARDED_BY(mutex_);
};

// A copy of the cached feed for exactly `url`.
std::optional<Config> get_config_from_map(std::string_view url, const FeedCache& cache);

}  // namespace tessel::parser
