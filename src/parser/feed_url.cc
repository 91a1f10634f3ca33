#include "parser/feed_url.h"

#include <fmt/format.h>

#include <algorithm>

#include "log/log.h"
#include "util/redact.h"
#include "util/utf8.h"

namespace tessel::parser {

std::optional<std::string> get_feed_url_from_env(const std::vector<std::string>& args,
                                                 const platform::Env& env) {
  std::string url;
  if (auto value = env.get("FEED_URL"); value && util::is_valid_utf8(*value)) {
    log::info(log::kMain, "get feed url from env: {}", util::redact_url(*value));
    url = *value;
  }
  auto flag = std::find(args.begin(), args.end(), "--feed-url");
  if (flag != args.end() && std::next(flag) != args.end()) url = *std::next(flag);
  if (url.empty()) return std::nullopt;
  if (url.ends_with('/')) url += kFeedFileName;
  return url;
}

std::string fallback_feed_url(std::string_view config_host, std::string_view business,
                              std::string_view product, std::string_view brand) {
  return fmt::format("https://{}/config/mac/{}/{}/{}/{}", config_host, business, product, brand,
                     kFeedFileName);
}

}  // namespace tessel::parser
