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

// A feed address as given (pasted, typed, from a variable) made into the one to ask for: leading
// and trailing spaces and control characters and every tab and line break removed, as browsers
// clean addresses, and after a final "/" the feed's file name. Empty when nothing is left.
std::string feed_address(std::string_view text);

// The value of the first "--feed-url <address>" or "--feed-url=<address>" in `args` (program
// path first), else FEED_URL, as feed_address() makes it; nothing when that is empty.
std::optional<std::string> get_feed_url_from_env(const std::vector<std::string>& args,
                                                 const platform::Env& env);

// The value of the first "--feed-url" in `args`, in either form: the
// argument after it, or what follows "--feed-url="; absent when there is none, or when the
// separate form is the last argument.
std::optional<std::string> feed_url_argument(const std::vector<std::string>& args);

// "https://<host>/config/mac/<business>/<product>/<brand>/latest-mac.yml", parts inserted as
// they are.
std::string fallback_feed_url(std::string_view config_host, std::string_view business,
                              std::string_view product, std::string_view brand);

}  // namespace tessel::parser
