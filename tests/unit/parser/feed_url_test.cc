/*
 * Checks how the feed address is chosen from the arguments and the FEED_URL variable, and how a
 * fallback address is put together. A flag that has a value settles the result even when that
 * value is empty; otherwise the variable is used. The chosen text is then stripped of surrounding
 * blanks and inner tabs or line breaks, and one that ends in a slash gets `latest-mac.yml`
 * appended.
 */
#include "parser/feed_url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace tessel::parser {
namespace {

TEST(FeedUrlFromEnv, CommandLineBeatsEnvironment) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    // Without a value the variable is left unset, which is a different case from being set to an
    // empty string.
    std::optional<std::string> feed_url_env;
    std::optional<std::string> expected;
  };
  const std::string app = "/opt/tessel-installer";
  // A flag in last position has no value and counts as absent, so the variable still applies. An
  // empty or blank value counts as given, so the result is nullopt with no return to the variable.
  // The first argument is searched like the others, and the word after the flag is taken as its
  // value even if it starts with dashes.
  const Case cases[] = {
      {"nothing", {app}, std::nullopt, std::nullopt},
      {"env", {app}, "https://e.example/f.yml", "https://e.example/f.yml"},
      {"env with slash", {app}, "https://e.example/dir/", "https://e.example/dir/latest-mac.yml"},
      {"empty env", {app}, "", std::nullopt},
      {"env not utf-8", {app}, "https://e.example/\xFF", std::nullopt},
      {"flag wins",
       {app, "--feed-url", "https://c.example/x/"},
       "https://e.example/f.yml",
       "https://c.example/x/latest-mac.yml"},
      {"flag last keeps env",
       {app, "--feed-url"},
       "https://e.example/f.yml",
       "https://e.example/f.yml"},
      {"flag empty drops env", {app, "--feed-url", ""}, "https://e.example/f.yml", std::nullopt},
      {"first flag only",
       {app, "--feed-url", "https://a/", "--feed-url", "https://b/"},
       std::nullopt,
       "https://a/latest-mac.yml"},
      {"flag value may look like a flag", {app, "--feed-url", "--debug"}, std::nullopt, "--debug"},
      {"exact match only", {app, "--FEED-URL", "https://b/"}, std::nullopt, std::nullopt},
      {"joined form",
       {app, "--feed-url=https://a/"},
       "https://e.example/f.yml",
       "https://a/latest-mac.yml"},
      {"joined form empty drops env",
       {app, "--feed-url="},
       "https://e.example/f.yml",
       std::nullopt},
      {"pasted with spaces",
       {app},
       " http://127.0.0.1:18431/notes/\n",
       "http://127.0.0.1:18431/notes/latest-mac.yml"},
      {"tab and line break inside",
       {app, "--feed-url", "\thttps://a.example/\nx/\r"},
       std::nullopt,
       "https://a.example/x/latest-mac.yml"},
      {"only spaces", {app, "--feed-url", "  \t "}, "https://e.example/f.yml", std::nullopt},
      {"program path counts",
       {"--feed-url", "https://p/"},
       std::nullopt,
       "https://p/latest-mac.yml"},
  };
  for (const auto& c : cases) {
    platform::Env env;
    if (c.feed_url_env) env = env.with("FEED_URL", *c.feed_url_env);
    EXPECT_EQ(get_feed_url_from_env(c.args, env), c.expected) << c.name;
  }
}

TEST(FeedUrlFromEnv, LogsTheEnvironmentValue) {
  // The capture must exist before the call, or the line would be missed.
  testing::LogCapture log;
  (void)get_feed_url_from_env({"app"}, platform::Env{{"FEED_URL", "https://e.example/"}});
  // ElementsAre demands exactly one line. It shows the value before the file name is appended.
  EXPECT_THAT(log.lines(),
              ::testing::ElementsAre("[INFO][tessel] get feed url from env: https://e.example/"));
}

TEST(FallbackFeedUrl, InsertsThePartsVerbatim) {
  // The space in the last part is not percent-encoded.
  EXPECT_EQ(fallback_feed_url("config.example.com", "biz", "prod", "br and"),
            "https://config.example.com/config/mac/biz/prod/br and/latest-mac.yml");
}

}  // namespace
}  // namespace tessel::parser
