#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/proxy.h"
#include "net/url.h"
#include "parser/feed_fetch.h"
#include "parser/feed_url.h"
#include "platform/env.h"

namespace tessel::parser {
namespace {

TEST(ConvertToAbsoluteUrl, ResolvesAgainstTheFeedsFolder) {
  struct Case {
    std::string base;
    std::string reference;
    std::string expected;
  };
  const std::string feed = "https://host.example/a/b/latest-mac.yml";
  const Case cases[] = {
      {feed, "/x/y.zip", "https://host.example/a/b/x/y.zip"},
      {feed, "../y.zip", "https://host.example/a/y.zip"},
      {feed, "//cdn/y.zip", "https://host.example/cdn/y.zip"},
      {feed, "y.zip", "https://host.example/a/b/y.zip"},
      {feed, "./c/../y.zip?v=1#top", "https://host.example/a/b/y.zip?v=1#top"},
      {feed, "my file.zip", "https://host.example/a/b/my%20file.zip"},
      {feed, " a.zip\t\n", "https://host.example/a/b/a.zip"},
      {feed, "dir\\y.zip?a\\b", "https://host.example/a/b/dir/y.zip?a\\b"},
      {feed, "", feed},
      {feed, "/", feed},
      {feed, "#top", feed + "#top"},
      {feed, "https://cdn.example/y.zip", "https://cdn.example/y.zip"},
      {feed, "http://cdn.example/y.zip", "http://cdn.example/y.zip"},
      {feed, "HTTPS://cdn.example/Y.zip", "HTTPS://cdn.example/Y.zip"},
      {feed, "httpdocs/b.zip", "https://host.example/a/b/httpdocs/b.zip"},
      {"https://host.example/dir/latest-mac.yml", "/a.zip", "https://host.example/dir/a.zip"},
      {"https://host.example/app/latest-mac.yml", "Product-3.2.0-mac.zip",
       "https://host.example/app/Product-3.2.0-mac.zip"},
      {"https://host.example:443/feed.yml", "a.zip", "https://host.example/a.zip"},
      {"http://127.0.0.1:8080/f/feed.yml", "a.zip", "http://127.0.0.1:8080/f/a.zip"},
      {std::string(kDummyBase), "a.zip", "https://unresolved.localhost/a.zip"},
  };
  for (const auto& c : cases) {
    auto base = net::Url::parse(c.base);
    ASSERT_TRUE(base) << base.message();
    auto url = convert_to_absolute_url(*base, c.reference);
    ASSERT_TRUE(url) << c.reference << ": " << url.message();
    EXPECT_EQ(*url, c.expected) << c.reference;
  }
}

TEST(ConvertToAbsoluteUrl, FailsForReferencesThatGiveNoHttpUrl) {
  auto base = net::Url::parse("https://host.example/a/latest-mac.yml");
  ASSERT_TRUE(base);
  for (std::string_view reference : {"///bad host:99999999/x.zip", "file:///etc/passwd",
                                     "ftp://host.example/x.zip", "javascript:alert(1)"}) {
    auto url = convert_to_absolute_url(*base, reference);
    EXPECT_FALSE(url) << reference << " gave " << (url ? *url : "");
    if (!url) {
      EXPECT_THAT(url.message(), ::testing::HasSubstr(std::string(reference.substr(1))));
    }
  }
}

}  // namespace
// An address pasted with spaces, tabs or a line break is the same address wherever it is taken:
// as a feed, as the base of the archives, as an archive, as a proxy.
TEST(AddressRules, AnAddressAsPastedIsTheSameEverywhere) {
  const char* pasted[] = {" http://h.example/app/latest-mac.yml",
                          "http://h.example/app/latest-mac.yml\n",
                          "\thttp://h.example/app/\tlatest-mac.yml ", "http://h.example/app/\r\n"};
  for (const char* text : pasted) {
    const std::string feed = feed_address(text);
    EXPECT_EQ(feed, "http://h.example/app/latest-mac.yml") << text;
    auto base = net::Url::parse(text);
    ASSERT_TRUE(base) << text << ": " << base.message();
    auto fetched = net::Url::parse_http(text);
    ASSERT_TRUE(fetched) << text;
    EXPECT_EQ(base->href(), fetched->href()) << text;
    auto archive = convert_to_absolute_url(*base, " components/engine.7z\n");
    ASSERT_TRUE(archive) << text;
    EXPECT_EQ(*archive, "http://h.example/app/components/engine.7z") << text;
  }
  for (const char* proxy :
       {" http://127.0.0.1:3128", "http://127.0.0.1:3128\n", "\t127.0.0.1:3128 "}) {
    platform::Env env{{"HTTP_PROXY", proxy}};
    auto taken = net::proxy_for_scheme(env, net::ProxyScheme::http);
    ASSERT_TRUE(taken) << proxy;
    EXPECT_TRUE(net::check_proxy_address(*taken)) << proxy;
    EXPECT_THAT(*taken, ::testing::EndsWith("127.0.0.1:3128")) << proxy;
    EXPECT_EQ(taken->find_first_of(" \t\n"), std::string::npos) << proxy;
  }
}

}  // namespace tessel::parser
