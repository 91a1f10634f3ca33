/*
 * Picks the feed address from the arguments or the environment, cleans it and completes it with
 * the file name, and builds the fallback address.
 */
#include "parser/feed_url.h"

#include <fmt/format.h>

#include "log/log.h"
#include "net/url.h"
#include "util/redact.h"
#include "util/utf8.h"

namespace tessel::parser {

namespace {

constexpr std::string_view kFeedUrlFlag = "--feed-url";

}  // namespace

std::string feed_address(std::string_view text) {
  auto url = net::cleaned_address(text);
  if (url.ends_with('/')) url += kFeedFileName;
  return url;
}

std::optional<std::string> feed_url_argument(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto& arg = args[i];
    if (arg == kFeedUrlFlag) {
      if (i + 1 < args.size()) return args[i + 1];
      return std::nullopt;
    }
    // Requiring "=" right after the flag keeps "--feed-urls" from matching. "--feed-url=" gives an
    // empty value, not an absent one.
    if (arg.starts_with(kFeedUrlFlag) && arg.size() > kFeedUrlFlag.size() &&
        arg[kFeedUrlFlag.size()] == '=') {
      return arg.substr(kFeedUrlFlag.size() + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::string> get_feed_url_from_env(const std::vector<std::string>& args,
                                                 const platform::Env& env) {
  std::string url;
  if (auto value = env.get("FEED_URL"); value && util::is_valid_utf8(*value)) {
    log::info(log::kMain, "get feed url from env: {}", util::redact_url(*value));
    url = *value;
  }
  // An argument replaces FEED_URL even when empty, so "--feed-url=" switches the variable off and
  // the result is nothing.
  if (auto given = feed_url_argument(args)) url = *given;
  url = feed_address(url);
  if (url.empty()) return std::nullopt;
  return url;
}

std::string fallback_feed_url(std::string_view config_host, std::string_view business,
                              std::string_view product, std::string_view brand) {
  return fmt::format("https://{}/config/mac/{}/{}/{}/{}", config_host, business, product, brand,
                     kFeedFileName);
}

}  // namespace tessel::parser
