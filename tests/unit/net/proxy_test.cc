#include "net/proxy.h"

#include <gtest/gtest.h>

namespace tessel::net {
namespace {

TEST(ProxyFromEnv, TakesTheHttpValueFirstThenTheHttpsValue) {
  struct Case {
    std::string name;
    platform::Env env;
    std::optional<ProxyScheme> scheme;
    std::string address;
  };
  const Case cases[] = {
      {"none", {}, std::nullopt, ""},
      {"upper before lower",
       {{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}},
       ProxyScheme::http,
       "http://up:1"},
      {"lower alone", {{"http_proxy", "http://low:1"}}, ProxyScheme::http, "http://low:1"},
      {"http wins over https",
       {{"http_proxy", "http://h:1"}, {"HTTPS_PROXY", "http://s:1"}},
       ProxyScheme::http,
       "http://h:1"},
      {"https alone", {{"https_proxy", "http://s:2"}}, ProxyScheme::https, "http://s:2"},
      {"empty counts as set",
       {{"HTTP_PROXY", ""}, {"HTTPS_PROXY", "http://s:1"}},
       ProxyScheme::http,
       ""},
      {"not utf-8 counts as unset",
       {{"HTTP_PROXY", "http://\xFF:1"}, {"http_proxy", "http://l:1"}},
       ProxyScheme::http,
       "http://l:1"},
      {"other variables ignored",
       {{"ALL_PROXY", "http://a:1"}, {"NO_PROXY", "*"}},
       std::nullopt,
       ""},
  };
  for (const auto& c : cases) {
    auto proxy = proxy_from_env(c.env);
    ASSERT_EQ(proxy.has_value(), c.scheme.has_value()) << c.name;
    if (!proxy) continue;
    EXPECT_EQ(proxy->applies_to, *c.scheme) << c.name;
    EXPECT_EQ(proxy->address, c.address) << c.name;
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
