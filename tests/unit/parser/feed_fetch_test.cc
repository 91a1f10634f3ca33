#include "parser/feed_fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/log_capture.h"
#include "support/stop_later.h"
#include "support/test_server.h"

namespace tessel::parser {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Reply;
using ::testing::StartsWith;
using testing::TestServer;

constexpr const char* kFeed = R"(version: 3.2.0
files:
  - url: Product-3.2.0-mac.zip
    sha512: SHA-TEXT
    size: 84215040
componments:
  - role: engine
    version: 3.2.0
    url: /components/engine-3.2.0.7z
    md5: 0f343b0931126a20f133d67c2b018a3b
    size: 20971520
  - role: codecs
    version: 1.4.7
    url: https://cdn.host.example/codecs-1.4.7.7z
    md5: ""
    size: 5242880
  - role: engine2
    version: 9
    url: second-engine.7z
    md5: later
    size: 1
)";

// Nothing listens on port 1 of the loopback address: every attempt fails at once.
const std::string kDeadUrl = "http://127.0.0.1:1/app/latest-mac.yml";

class ParseYml : public ::testing::Test {
 protected:
  ParseYml() {
    auto client = net::create_http_client(platform::Env{});
    if (!client) throw std::runtime_error(client.message());
    client_ = std::move(client.value());
    server_.serve("/app/latest-mac.yml", kFeed, "text/yaml");
  }
  Result<Config> parse(const std::string& url, const std::string& fallback = "") {
    return parse_yml(*client_, url, fallback, cache_, limits_, {});
  }

  testing::LogCapture log_;
  TestServer server_;
  std::shared_ptr<net::HttpClient> client_;
  FeedCache cache_;
  FeedLimits limits_;
};

TEST_F(ParseYml, CompletesTheFeedAndCachesACopy) {
  auto url = server_.url("/app/latest-mac.yml");
  auto config = parse(url);
  ASSERT_TRUE(config) << config.message();
  auto base = server_.url("/app/");
  EXPECT_EQ(config->files.at(0).url, base + "Product-3.2.0-mac.zip");
  ASSERT_EQ(config->componments.size(), 4u);
  EXPECT_EQ(config->componments[0].url, base + "components/engine-3.2.0.7z");
  EXPECT_EQ(config->componments[1].url, "https://cdn.host.example/codecs-1.4.7.7z");
  EXPECT_EQ(config->componments[3], (Component{.role = "installer",
                                               .version = "3.2.0",
                                               .url = base + "Product-3.2.0-mac.zip",
                                               .md5 = "SHA-TEXT",
                                               .size = 84215040}));
  EXPECT_EQ(get_config_from_map(url, cache_), *config);
  EXPECT_FALSE(get_config_from_map(url + "?", cache_));
  EXPECT_THAT(log_.lines(), ElementsAre("[INFO][tessel::parser] start get feed info from " + url,
                                        "[INFO][tessel::parser] parse " + url +
                                            " finish, verison 3.2.0, component count 4"));
  auto request = server_.requests().at(0);
  EXPECT_EQ(request.header("User-Agent"), net::kUserAgent);
  EXPECT_EQ(request.header("Accept-Encoding"), "");
}

TEST_F(ParseYml, FallsBackAfterTwoTransportFailuresAndResolvesAgainstTheFeedUrl) {
  auto fallback = server_.url("/app/latest-mac.yml");
  auto config = parse(kDeadUrl, fallback);
  ASSERT_TRUE(config) << config.message();
  EXPECT_EQ(config->files.at(0).url, "http://127.0.0.1:1/app/Product-3.2.0-mac.zip");
  auto lines = log_.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "[INFO][tessel::parser] start get feed info from " + kDeadUrl);
  EXPECT_THAT(lines[1], StartsWith("[INFO][tessel::parser] 1 / 2, get " + kDeadUrl +
                                   " error cannot connect to 127.0.0.1:1"));
  EXPECT_THAT(lines[2], StartsWith("[INFO][tessel::parser] 2 / 2, get " + kDeadUrl + " error "));
  EXPECT_EQ(lines[3], "[INFO][tessel::parser] try to use " + fallback);
  EXPECT_EQ(lines[4], "[INFO][tessel::parser] parse " + kDeadUrl +
                          " finish, verison 3.2.0, component count 4");
  EXPECT_TRUE(get_config_from_map(kDeadUrl, cache_));
  EXPECT_FALSE(get_config_from_map(fallback, cache_));
}

TEST_F(ParseYml, AnEmptyFeedUrlResolvesAgainstTheFallback) {
  auto fallback = server_.url("/app/latest-mac.yml");
  auto config = parse("", fallback);
  ASSERT_TRUE(config) << config.message();
  EXPECT_EQ(config->files.at(0).url, server_.url("/app/Product-3.2.0-mac.zip"));
  EXPECT_THAT(log_.lines().at(1), HasSubstr("1 / 2, get  error "));
}

TEST_F(ParseYml, FailsWhenNothingAnswers) {
  auto config = parse(kDeadUrl, "http://127.0.0.1:1/fallback.yml");
  ASSERT_FALSE(config);
  EXPECT_EQ(config.message(), "get yml info failure");
  // The log and a script learn why, for both addresses.
  EXPECT_EQ(config.error().full_text(),
            "get yml info failure: the feed " + kDeadUrl +
                ": cannot connect to 127.0.0.1:1; the fallback feed "
                "http://127.0.0.1:1/fallback.yml: cannot connect to 127.0.0.1:1");
  EXPECT_EQ(log_.lines().size(), 6u);
  EXPECT_FALSE(get_config_from_map(kDeadUrl, cache_));
}

TEST_F(ParseYml, AnErrorPageFailsAsAnHtmlPageAndNoFallback) {
  server_.serve("/missing.yml", Reply{.status = 404,
                                      .body = "<html><body><h1>404 Not Found</h1></body></html>",
                                      .content_type = "text/html"});
  auto config = parse(server_.url("/missing.yml"), server_.url("/app/latest-mac.yml"));
  ASSERT_FALSE(config);
  EXPECT_EQ(config.message(),
            "the feed " + server_.url("/missing.yml") + " answered an HTML page, not a feed");
  // The log and a script hear the status first.
  EXPECT_EQ(config.error().full_text(), "the feed " + server_.url("/missing.yml") +
                                            " answered 404 Not Found: " + config.message());
  EXPECT_EQ(server_.count("/missing.yml"), 1u);
  EXPECT_EQ(server_.count("/app/latest-mac.yml"), 0u);
  EXPECT_FALSE(get_config_from_map(server_.url("/missing.yml"), cache_));
}

// A portal or a site's index where the feed should be is named for what it is, whatever its
// status and media type; a feed that merely holds markup is read as a feed.
TEST_F(ParseYml, AnHtmlPageIsNamedAsOne) {
  const std::pair<std::string, Reply> pages[] = {
      {"/portal.yml", Reply{.body = "<!doctype html><title>Sign in</title>",
                            .content_type = "text/html; charset=utf-8"}},
      {"/index.yml", Reply{.body = "\xEF\xBB\xBF\n  <!DOCTYPE HTML>\n<html></html>",
                           .content_type = "text/plain"}},
      {"/bare.yml", Reply{.body = "<HTML><body>It works!</body></HTML>"}},
  };
  for (const auto& [path, reply] : pages) {
    server_.serve(path, reply);
    auto config = parse(server_.url(path), "");
    ASSERT_FALSE(config) << path;
    EXPECT_EQ(config.message(),
              "the feed " + server_.url(path) + " answered an HTML page, not a feed");
  }
  server_.serve("/markup.yml", "# <html> in a comment\n" + std::string(kFeed), "text/yaml");
  EXPECT_TRUE(parse(server_.url("/markup.yml"), "")) << "markup inside a feed is the feed's";
}

TEST_F(ParseYml, ABrokenBodyFailsWithTheClientsErrorAndNoRetry) {
  server_.serve("/broken.yml", Reply{.body = kFeed, .close_after = 20});
  auto config = parse(server_.url("/broken.yml"), server_.url("/app/latest-mac.yml"));
  ASSERT_FALSE(config);
  EXPECT_THAT(config.message(), HasSubstr("Transferred a partial file"));
  EXPECT_EQ(server_.count("/broken.yml"), 1u);
  EXPECT_EQ(server_.count("/app/latest-mac.yml"), 0u);
}

// A feed server that keeps sending a little at a time cannot hold the installation: the feed
// request has a limit of its own, logged with the address it stopped.
TEST_F(ParseYml, TheFeedRequestEndsAtItsTimeLimit) {
  server_.serve("/trickle.yml", Reply{.body = kFeed, .bytes_per_second = 100});
  limits_.request_time = std::chrono::milliseconds(700);
  auto url = server_.url("/trickle.yml");
  auto config = parse(url);
  ASSERT_FALSE(config);
  // The whole seconds it took depend on the machine's load.
  EXPECT_THAT(
      config.message(),
      ::testing::MatchesRegex("timed out after [0-9]+ s: no complete response within 700 ms"));
  EXPECT_THAT(log_.lines(),
              ::testing::Contains("[INFO][tessel] stopped " + url + ": " + config.message()));
  EXPECT_FALSE(get_config_from_map(url, cache_));
}

// Cancelling an installation ends its feed request at once, however long the server is silent.
TEST_F(ParseYml, AStopEndsARequestToAServerThatNeverAnswers) {
  server_.serve("/silent.yml", Reply{.body = kFeed, .stall_before_head = true});
  testing::StopLater stop;
  auto config = parse_yml(*client_, server_.url("/silent.yml"), server_.url("/app/latest-mac.yml"),
                          cache_, limits_, stop.token());
  EXPECT_LT(stop.since_request(), testing::kStopArrives);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.message(), "get yml info failure");
  EXPECT_EQ(server_.count("/silent.yml"), 1u);  // no second try, no fallback
  EXPECT_EQ(server_.count("/app/latest-mac.yml"), 0u);
}

TEST_F(ParseYml, DecodesByMarkAndCharset) {
  std::string latin1 =
      "version: caf\xE9\nfiles: [{url: a.zip, sha512: s, size: 1}]\n"
      "componments: []\n";
  server_.serve("/latin1.yml", latin1, "text/yaml; charset=latin1");
  std::u16string utf16 =
      u"version: 日本\nfiles: [{url: a.zip, sha512: s, size: 1}]\ncomponments: []\n";
  std::string utf16be = "\xFE\xFF";
  for (char16_t unit : utf16) {
    utf16be += static_cast<char>(unit >> 8);
    utf16be += static_cast<char>(unit & 0xFF);
  }
  server_.serve("/utf16.yml", utf16be, "text/yaml; charset=latin1");
  auto first = parse(server_.url("/latin1.yml"));
  ASSERT_TRUE(first) << first.message();
  EXPECT_EQ(first->version, "café");
  auto second = parse(server_.url("/utf16.yml"));
  ASSERT_TRUE(second) << second.message();
  EXPECT_EQ(second->version, "日本");
}

TEST_F(ParseYml, FollowsRedirectsButResolvesAgainstTheUrlAskedFor) {
  server_.redirect("/old/feed.yml", server_.url("/app/latest-mac.yml"));
  auto config = parse(server_.url("/old/feed.yml"));
  ASSERT_TRUE(config) << config.message();
  EXPECT_EQ(config->files.at(0).url, server_.url("/old/Product-3.2.0-mac.zip"));
  EXPECT_EQ(server_.count("/app/latest-mac.yml"), 1u);
}

TEST_F(ParseYml, RejectsFeedsItCannotComplete) {
  server_.serve("/nofiles.yml", "version: 1\nfiles: []\ncomponments: []\n");
  server_.serve("/badref.yml",
                "version: 1\nfiles: [{url: '///bad host:9999999/a.zip', sha512: s, size: 1}]\n"
                "componments: []\n");
  auto no_files = parse(server_.url("/nofiles.yml"));
  ASSERT_FALSE(no_files);
  EXPECT_EQ(no_files.message(), "the feed lists no files");
  auto bad_ref = parse(server_.url("/badref.yml"));
  ASSERT_FALSE(bad_ref);
  EXPECT_THAT(bad_ref.message(), HasSubstr("cannot resolve `//bad host:9999999/a.zip`"));
}

TEST_F(ParseYml, UrlsThatDifferOnlyByQueryAreSeparateEntries) {
  ASSERT_TRUE(parse(server_.url("/app/latest-mac.yml")));
  ASSERT_TRUE(parse(server_.url("/app/latest-mac.yml?channel=beta")));
  EXPECT_EQ(server_.count("/app/latest-mac.yml"), 2u);
  EXPECT_TRUE(get_config_from_map(server_.url("/app/latest-mac.yml?channel=beta"), cache_));
}

TEST_F(ParseYml, AlternateLookupReadsTheFeedOnceThenServesTheCache) {
  auto url = server_.url("/app/latest-mac.yml");
  auto engine = get_alternate_component(*client_, url, "engine", cache_, limits_, {});
  ASSERT_TRUE(engine) << engine.message();
  EXPECT_EQ(engine->md5, "0f343b0931126a20f133d67c2b018a3b");
  auto installer = get_alternate_component(*client_, url, "installer", cache_, limits_, {});
  ASSERT_TRUE(installer) << installer.message();
  EXPECT_EQ(installer->md5, "SHA-TEXT");
  auto missing = get_alternate_component(*client_, url, "Engine", cache_, limits_, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message(), "not found");
  EXPECT_EQ(missing.error().full_text(), "the fallback feed " + url + " lists no Engine");
  EXPECT_EQ(server_.count("/app/latest-mac.yml"), 1u);
  EXPECT_EQ(log_.lines().back(),
            "[INFO][tessel::parser] found alternate component installer, md5 SHA-TEXT");
}

TEST_F(ParseYml, AlternateLookupFailsPlainlyWhenTheFeedCannotBeRead) {
  server_.serve("/bad.yml", "version: [");
  for (const auto& url : {kDeadUrl, server_.url("/bad.yml")}) {
    auto component = get_alternate_component(*client_, url, "engine", cache_, limits_, {});
    ASSERT_FALSE(component);
    EXPECT_EQ(component.message(), "get yml info failure");
  }
  auto dead = get_alternate_component(*client_, kDeadUrl, "engine", cache_, limits_, {});
  EXPECT_EQ(dead.error().full_text(),
            std::string("the feed ") + kDeadUrl + ": cannot connect to 127.0.0.1:1");
}

TEST_F(ParseYml, ConcurrentAlternateLookupsShareOneClientAndCache) {
  auto url = server_.url("/app/latest-mac.yml");
  std::vector<std::thread> threads;
  std::vector<std::string> md5s(6);
  for (std::size_t i = 0; i < md5s.size(); ++i) {
    threads.emplace_back([&, i] {
      auto component =
          get_alternate_component(*client_, url, i % 2 ? "codecs" : "engine", cache_, limits_, {});
      md5s[i] = component ? component->md5 : component.message();
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < md5s.size(); ++i) {
    EXPECT_EQ(md5s[i], i % 2 ? "" : "0f343b0931126a20f133d67c2b018a3b");
  }
}

}  // namespace
}  // namespace tessel::parser
