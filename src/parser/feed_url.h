// Where the feed is read from: the command-line or environment override and the fallback feed on
// the configuration server. Pure apart from logging; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace tessel::parser {

inline constexpr std::string_view kFeedFileName = "latest-mac.yml";

// The value after the first "--feed-url" in `args` (program path first), else FEED_URL; nothing
// when that is empty. A value ending in "/" gets the feed's file name appended.
std::optional<std::string> get_feed_url_from_env(const std::vector<std::string>& args,
                                                 const platform::Env& env);

// "https://<host>/config/mac/<business>/<product>/<brand>/latest-mac.yml", parts inserted as
// they are.
std::string fallback_feed_url(std::string_view config_host, std::string_view business,
                              std::string_view product, std::string_view brand);

}  // namespace tessel::parser
