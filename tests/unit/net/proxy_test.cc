#include "net/proxy.h"

#include <gtest/gtest.h>

#include "net/client_settings.h"
#include "net/no_proxy.h"

namespace tessel::net {
namespace {

// Each scheme takes its own variable; NO_PROXY goes with them.
TEST(ProxyRoutesFromEnv, EachSchemeHasItsOwnProxy) {
  struct Case {
    std::string name;
    platform::Env env;
    std::optional<ProxyRoutes> routes;
  };
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"upper before lower",
       {{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}},
       ProxyRoutes{.http = "http://up:1"}},
      {"lower alone", {{"http_proxy", "http://low:1"}}, ProxyRoutes{.http = "http://low:1"}},
      {"both schemes",
       {{"http_proxy", "http://h:1"}, {"HTTPS_PROXY", "http://s:1"}},
       ProxyRoutes{.http = "http://h:1", .https = "http://s:1"}},
      {"https alone", {{"https_proxy", "http://s:2"}}, ProxyRoutes{.https = "http://s:2"}},
      {"not utf-8 counts as unset",
       {{"HTTP_PROXY", "http://\xFF:1"}, {"http_proxy", "http://l:1"}},
       ProxyRoutes{.http = "http://l:1"}},
      {"no_proxy with a proxy",
       {{"HTTPS_PROXY", "http://s:1"}, {"no_proxy", "example.com"}},
       ProxyRoutes{.https = "http://s:1", .no_proxy = "example.com"}},
      {"NO_PROXY before no_proxy",
       {{"HTTP_PROXY", "http://h:1"}, {"NO_PROXY", "a.example"}, {"no_proxy", "b.example"}},
       ProxyRoutes{.http = "http://h:1", .no_proxy = "a.example"}},
      {"other variables alone configure nothing",
       {{"ALL_PROXY", "http://a:1"}, {"NO_PROXY", "*"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto settings = client_settings_from_env(c.env, std::nullopt);
    ASSERT_TRUE(settings) << c.name;
    ASSERT_EQ(settings->proxy.has_value(), c.routes.has_value()) << c.name;
    if (!c.routes) continue;
    EXPECT_EQ(settings->proxy->http, c.routes->http) << c.name;
    EXPECT_EQ(settings->proxy->https, c.routes->https) << c.name;
    EXPECT_EQ(settings->proxy->no_proxy, c.routes->no_proxy) << c.name;
  }
}

TEST(NoProxy, MatchesHostsAsCurlDoes) {
  struct Case {
    std::string list;
    std::string host;
    bool direct;
  };
  const Case cases[] = {
      {"", "example.com", false},
      {"*", "example.com", true},
      {"*", "127.0.0.1", true},
      {"example.com", "example.com", true},
      {"example.com", "www.example.com", true},
      {"example.com", "notexample.com", false},
      {"example.com", "example.com.", true},
      {"EXAMPLE.com", "www.Example.COM", true},
      {".example.com", "example.com", true},
      {".example.com", "a.b.example.com", true},
      {"www.example.com", "example.com", false},
      {"other.org, example.com", "example.com", true},
      {"other.org example.com", "example.com", true},
      {"other.org,,example.com", "example.com", true},
      {"localhost,127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.1.2.3", true},
      {"10.0.0.0/8", "11.1.2.3", false},
      {"192.168.0.0/16", "192.169.0.1", false},
      {"::1", "[::1]", true},
      {"fd00::/8", "[fd12::1]", true},
      {"fd00::/8", "[fe80::1]", false},
      {"127.0.0.1", "localhost", false},  // names are never resolved
      {"localhost", "127.0.0.1", false},
      {"example.com", "127.0.0.1", false},
      {"a.example, *", "example.com", false},  // "*" counts only alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_proxy_matches(c.list, c.host), c.direct) << '"' << c.list << "\" for " << c.host;
  }
}

// Where curl's reading is easy to miss: only the whole list "*" is every host, and a prefix
// length is read as C's atoi reads it (leading digits; none is the whole address), so
// "10.1.2.3/24abc" is 10.1.2.0/24 and "10.1.2.3/" is 10.1.2.3 alone.
TEST(NoProxy, ReadsWildcardsAndPrefixLengthsAsCurlDoes) {
  struct Case {
    std::string list;
    std::string host;
    bool direct;
  };
  const Case cases[] = {
      {" * ", "example.com", false},
      {"\t*", "10.1.2.3", false},
      {"*,", "example.com", false},
      {" * ", "*", true},  // a name entry "*" matches only a host of that name
      {"10.1.2.3/24abc", "10.1.2.200", true},
      {"10.1.2.3/24abc", "10.1.3.1", false},
      {"10.1.2.3/", "10.1.2.3", true},
      {"10.1.2.3/", "10.1.2.4", false},
      {"10.1.2.3/x", "10.1.2.3", true},
      {"10.1.2.3/+24", "10.1.2.9", true},
      {"10.1.2.3/0", "10.1.2.3", true},
      {"10.1.2.3/0", "10.9.9.9", false},
      {"10.0.0.0/33", "10.0.0.0", false},
      {"10.0.0.0/-8", "10.0.0.1", false},
      {"fd00::/8x", "[fd12::1]", true},
      {"::1/", "[::1]", true},
      {"fd00::/129", "[fd00::]", false},
      {"10.1.2.3/24abc", "example.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_proxy_matches(c.list, c.host), c.direct) << '"' << c.list << "\" for " << c.host;
  }
}

TEST(CheckProxyAddress, AcceptsWhatTheClientCanUse) {
  for (std::string_view good : {"http://p.example:3128", "p.example:3128", "https://p.example",
                                "socks5://127.0.0.1:1080", "http://u:pw@p.example:1"}) {
    EXPECT_TRUE(check_proxy_address(good)) << good;
  }
  for (std::string_view bad :
       {"", "http://", "ftp://p.example:21", "http://p.example:99999", "http://u:pw@:1"}) {
    auto checked = check_proxy_address(bad);
    EXPECT_FALSE(checked) << bad;
    if (!checked) {
      EXPECT_EQ(checked.message().find("pw"), std::string::npos) << checked.message();
    }
  }
}

}  // namespace
}  // namespace tessel::net
