// Fetching, decoding, reading and completing a feed. Blocking; call from worker threads. Safe to
// call from several threads at once (the cache has its own lock).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "net/url.h"
#include "parser/feed.h"
#include "parser/feed_cache.h"
#include "parser/feed_reader.h"
#include "runtime/stop.h"
#include "util/result.h"

namespace tessel::parser {

// Relative references of a feed with no usable location resolve against this host, on which
// nothing is served.
inline constexpr std::string_view kDummyBase = "https://unresolved.localhost";

// How long one feed request may take, redirects and body included: the read timeout alone lets
// a server that sends a byte now and then hold the installation.
struct FeedLimits {
  std::chrono::milliseconds request_time{60'000};
};

// Up to two GETs of `url`; the first response of any status ends it. Each transport failure is
// logged as "<n> / 2, get <url> error <error>"; the error is the last one's. A stop ends the
// request at once and makes no further one.
Result<net::Response> get_url_response(const net::HttpClient& client, const std::string& url,
                                       const FeedLimits& limits, const runtime::StopToken& stop);

// Reads the feed at `url` (or, when it gives no response, at `fallback` unless that is empty),
// completes it and caches it under `url`.
Result<Config> parse_yml(const net::HttpClient& client, const std::string& url,
                         const std::string& fallback, FeedCache& cache, const FeedLimits& limits,
                         const runtime::StopToken& stop);

// The first component with exactly `role` in the alternate feed, read once and then served from
// the cache. Fails with "get yml info failure" when the feed cannot be read, "not found" when no
// component has the role; the error's detail says why for a reader.
Result<Component> get_alternate_component(const net::HttpClient& client,
                                          const std::string& alternate_url, std::string_view role,
                                          FeedCache& cache, const FeedLimits& limits,
                                          const runtime::StopToken& stop);

// Resolves the first file's URL, appends the installer component built from that file, then
// resolves every component's URL. Fails for a feed without files or with a URL that cannot be
// resolved.
Result<void> complete_config(Config& config, const net::Url& base);

// `reference` unchanged when it starts with http:// or https:// (any case); else, after dropping
// one leading "/", resolved against `base`. The result must be an http(s) URL.
Result<std::string> convert_to_absolute_url(const net::Url& base, std::string_view reference);

}  // namespace tessel::parser
