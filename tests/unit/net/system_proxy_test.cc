// The operating system's proxy settings, from a stand-in: which proxy a request URL gets, and
// that the HTTP client sends it there only while no proxy variable is set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/http_client.h"
#include "net/system_proxy_rules.h"
#include "support/log_capture.h"
#include "support/test_server.h"

namespace tessel::net {
namespace {

using platform::ProxyServer;
using platform::SystemProxySettings;

TEST(SystemProxy, EachSchemeUsesItsOwnProxyElseSocks) {
  const SystemProxySettings http_only{.http = ProxyServer{"proxy.corp", 3128}};
  const SystemProxySettings both{.http = ProxyServer{"web.corp", 80},
                                 .https = ProxyServer{"secure.corp", 443}};
  const SystemProxySettings socks{.http = ProxyServer{"web.corp", 8080},
                                  .socks = ProxyServer{"socks.corp", 1080}};
  const SystemProxySettings no_port{.https = ProxyServer{"::1", 0}};
  struct Case {
    const SystemProxySettings* settings;
    std::string url;
    std::optional<std::string> proxy;
  };
  const Case cases[] = {
      {&http_only, "http://example.com/feed.yml", "http://proxy.corp:3128"},
      {&http_only, "HTTP://Example.com/", "http://proxy.corp:3128"},
      {&http_only, "https://example.com/feed.yml", std::nullopt},
      {&both, "https://example.com/a.zip", "http://secure.corp:443"},
      {&both, "http://example.com/a.zip", "http://web.corp:80"},
      {&socks, "https://example.com/", "socks5h://socks.corp:1080"},
      {&socks, "http://example.com/", "http://web.corp:8080"},
      {&no_port, "https://example.com/", "http://[::1]"},
      {&http_only, "ftp://example.com/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(system_proxy_for(*c.settings, c.url), c.proxy) << c.url;
  }
  EXPECT_EQ(system_proxy_for({}, "https://example.com/"), std::nullopt) << "no settings";
}

TEST(SystemProxy, ExceptedHostsGoDirect) {
  const SystemProxySettings settings{
      .http = ProxyServer{"proxy.corp", 3128},
      .exceptions = {"*.local", "169.254/16", " Intranet.Corp ", "10.1.2.3", "*.example.*", "::1",
                     "192.168.0.0/33", ""},
      .exclude_simple_hostnames = true};
  struct Case {
    std::string host;
    bool direct;
  };
  const Case cases[] = {
      {"printer.local", true},
      {"PRINTER.LOCAL", true},
      {"printer.local.corp", false},
      {"169.254.10.20", true},
      {"169.255.0.1", false},
      {"169.254.example.com", true},  // "*.example.*"
      {"intranet.corp", true},
      {"www.intranet.corp", false},
      {"10.1.2.3", true},
      {"10.1.2.30", false},
      {"cdn.example.org", true},
      {"example.org", false},
      {"wiki", true},  // a simple host name
      {"::1", true},
      {"192.168.0.1", false},  // a network of 33 bits is no network
      {"downloads.vendor.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bypasses_system_proxy(settings, c.host), c.direct) << c.host;
  }
  EXPECT_EQ(system_proxy_for(settings, "http://printer.local:631/"), "");
  EXPECT_EQ(system_proxy_for(settings, "http://[::1]:8080/"), "");
  EXPECT_EQ(system_proxy_for(settings, "http://user:pw@wiki/"), "");
  EXPECT_EQ(system_proxy_for(settings, "http://169.254.1.1/"), "");
  EXPECT_FALSE(bypasses_system_proxy({.exclude_simple_hostnames = false}, "wiki"));
}

class SystemProxyRequests : public ::testing::Test {
 protected:
  SystemProxyRequests() {
    proxy_.serve(".*", "via proxy");
    origin_.serve("/f", "direct");
  }
  std::string body(const platform::Env& env, const SystemProxySettings& settings) {
    auto client = create_http_client(env, std::nullopt, settings);
    if (!client) return client.message();
    auto response = (*client)->fetch({.url = origin_.url("/f")}, {});
    return response ? response->body : response.message();
  }
  SystemProxySettings to_test_proxy() const {
    return {.http = ProxyServer{"127.0.0.1", proxy_.port()}};
  }

  testing::LogCapture log_;
  testing::TestServer proxy_;
  testing::TestServer origin_;
};

TEST_F(SystemProxyRequests, WithoutProxyVariablesTheSystemsProxyCarriesTheRequest) {
  EXPECT_EQ(body({}, to_test_proxy()), "via proxy");
  ASSERT_EQ(proxy_.requests().size(), 1u);
  EXPECT_EQ(proxy_.requests()[0].target, origin_.url("/f"));
  EXPECT_EQ(origin_.count("/f"), 0u);
  EXPECT_TRUE(log_.lines().empty()) << "only a proxy variable is logged";
}

TEST_F(SystemProxyRequests, AnyProxyVariableSwitchesTheSystemsSettingsOff) {
  // HTTPS_PROXY serves https:// only, yet the http:// request does not use the system's proxy.
  EXPECT_EQ(body({{"HTTPS_PROXY", "http://127.0.0.1:1"}}, to_test_proxy()), "direct");
  EXPECT_TRUE(proxy_.requests().empty());
}

TEST_F(SystemProxyRequests, AnExceptedHostIsReachedDirectly) {
  auto settings = to_test_proxy();
  settings.exceptions = {"127.0.0.0/8"};
  EXPECT_EQ(body({}, settings), "direct");
  EXPECT_TRUE(proxy_.requests().empty());
}

}  // namespace
}  // namespace tessel::net
