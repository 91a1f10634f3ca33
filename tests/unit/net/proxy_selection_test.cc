// Which requests go through a proxy, observed at a stand-in proxy on 127.0.0.1 that answers
// plain requests itself and records CONNECT requests without opening tunnels.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/failure_cause.h"
#include "net/http_client.h"
#include "support/log_capture.h"
#include "support/test_clients.h"
#include "support/test_server.h"

namespace tessel::net {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestServer;
using testing::Tls;

class ProxySelection : public ::testing::Test {
 protected:
  ProxySelection() {
    proxy_.serve(".*", "via proxy");
    plain_.serve("/f", "direct");
    secure_.serve("/f", "direct");
  }

  std::shared_ptr<HttpClient> client_for(const platform::Env& env) {
    auto client = testing::clients_trusting(env, testing::test_ca_pem())(std::nullopt);
    if (!client) throw std::runtime_error(client.message());
    return *client;
  }
  std::string proxy_address() const { return "http://127.0.0.1:" + std::to_string(proxy_.port()); }
  std::vector<std::string> proxy_log() const {
    std::vector<std::string> lines;
    for (const auto& request : proxy_.requests())
      lines.push_back(request.method + " " + request.target);
    return lines;
  }
  std::string body(const HttpClient& client, const std::string& url) {
    auto response = client.fetch({.url = url}, {});
    return response ? response->body : response.message();
  }

  testing::LogCapture log_;
  TestServer proxy_;
  TestServer plain_;
  TestServer secure_{Tls::test_ca};
};

// Each scheme goes through its own proxy, or direct where it has none or NO_PROXY names the host.
TEST_F(ProxySelection, EachSchemeTakesItsOwnProxyUnlessNoProxyNamesTheHost) {
  TestServer https_proxy;
  https_proxy.serve(".*", "via https proxy");
  auto http_address = proxy_address();
  auto https_address = "http://127.0.0.1:" + std::to_string(https_proxy.port());
  auto connect = "CONNECT 127.0.0.1:" + std::to_string(secure_.port());
  struct Case {
    std::string name;
    platform::Env env;
    bool http_proxied;
    bool https_proxied;
  };
  const Case cases[] = {
      {"both", {{"HTTP_PROXY", http_address}, {"HTTPS_PROXY", https_address}}, true, true},
      {"lower-case both",
       {{"http_proxy", http_address}, {"https_proxy", https_address}},
       true,
       true},
      {"http alone", {{"HTTP_PROXY", http_address}}, true, false},
      {"https alone", {{"HTTPS_PROXY", https_address}}, false, true},
      {"NO_PROXY names the address",
       {{"HTTP_PROXY", http_address}, {"HTTPS_PROXY", https_address}, {"NO_PROXY", "127.0.0.1"}},
       false,
       false},
      {"no_proxy names its network",
       {{"HTTP_PROXY", http_address},
        {"HTTPS_PROXY", https_address},
        {"no_proxy", "files.example, 127.0.0.0/8"}},
       false,
       false},
      {"no_proxy is *",
       {{"HTTP_PROXY", http_address}, {"HTTPS_PROXY", https_address}, {"no_proxy", "*"}},
       false,
       false},
      {"NO_PROXY names another host",
       {{"HTTP_PROXY", http_address}, {"HTTPS_PROXY", https_address}, {"NO_PROXY", "localhost"}},
       true,
       true},
  };
  for (const auto& c : cases) {
    auto plain_before = plain_.count("/f");
    auto secure_before = secure_.count("/f");
    auto http_before = proxy_.requests().size();
    auto https_before = https_proxy.requests().size();
    auto client = client_for(c.env);
    EXPECT_EQ(body(*client, plain_.url("/f")), c.http_proxied ? "via proxy" : "direct") << c.name;
    auto secure_body = body(*client, secure_.url("/f"));
    if (c.https_proxied) {
      EXPECT_THAT(secure_body, HasSubstr("CONNECT")) << c.name;
      ASSERT_EQ(https_proxy.requests().size(), https_before + 1) << c.name;
      auto request = https_proxy.requests().back();
      EXPECT_EQ(request.method + " " + request.target, connect) << c.name;
    } else {
      EXPECT_EQ(secure_body, "direct") << c.name;
      EXPECT_EQ(https_proxy.requests().size(), https_before) << c.name;
    }
    EXPECT_EQ(proxy_.requests().size() - http_before, c.http_proxied ? 1u : 0u) << c.name;
    EXPECT_EQ(plain_.count("/f") - plain_before, c.http_proxied ? 0u : 1u) << c.name;
    EXPECT_EQ(secure_.count("/f") - secure_before, c.https_proxied ? 0u : 1u) << c.name;
  }
}

TEST_F(ProxySelection, EachProxyIsLoggedInItsOwnLine) {
  TestServer https_proxy;
  auto https_address = "http://127.0.0.1:" + std::to_string(https_proxy.port());
  (void)client_for({{"HTTP_PROXY", proxy_address()}, {"HTTPS_PROXY", https_address}});
  EXPECT_THAT(log_.lines(), ElementsAre("[INFO][tessel] use http proxy: " + proxy_address(),
                                        "[INFO][tessel] use https proxy: " + https_address));
}

// Each hop of a redirect chain takes the proxy of its own scheme, whichever scheme it started
// with.
TEST_F(ProxySelection, EveryRedirectHopChoosesByItsOwnScheme) {
  TestServer hop_proxy;  // answers plain requests itself: a redirect to the https server
  hop_proxy.on_get(".*", [this](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", secure_.url("/f"));
  });
  plain_.redirect("/hop", secure_.url("/f"));
  auto hop_proxy_address = "http://127.0.0.1:" + std::to_string(hop_proxy.port());

  // HTTP_PROXY alone: the http hop through it, the https hop direct.
  auto http_only = client_for({{"HTTP_PROXY", hop_proxy_address}});
  EXPECT_EQ(body(*http_only, plain_.url("/hop")), "direct");
  ASSERT_EQ(hop_proxy.requests().size(), 1u);
  EXPECT_EQ(hop_proxy.requests()[0].method + " " + hop_proxy.requests()[0].target,
            "GET " + plain_.url("/hop"));
  EXPECT_EQ(plain_.count("/hop"), 0u);
  EXPECT_EQ(secure_.count("/f"), 1u);

  // HTTPS_PROXY alone: the http hop direct, the https hop through it.
  auto https_only = client_for({{"HTTPS_PROXY", proxy_address()}});
  EXPECT_THAT(body(*https_only, plain_.url("/hop")), HasSubstr("CONNECT"));
  EXPECT_EQ(plain_.count("/hop"), 1u);
  EXPECT_THAT(proxy_log(), ElementsAre("CONNECT 127.0.0.1:" + std::to_string(secure_.port())));
  EXPECT_EQ(secure_.count("/f"), 1u) << "the https hop never reached the server directly";
}

TEST_F(ProxySelection, WithoutVariablesNothingIsConfiguredOrLogged) {
  auto client = client_for({});
  EXPECT_FALSE(client->settings().proxy);
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ProxySelection, CredentialsAreUsedButNotLogged) {
  auto address = "http://user:secret@127.0.0.1:" + std::to_string(proxy_.port());
  auto client = client_for({{"HTTP_PROXY", address}});
  EXPECT_EQ(body(*client, plain_.url("/f")), "via proxy");
  EXPECT_EQ(proxy_.requests().at(0).header("Proxy-Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  EXPECT_THAT(log_.lines(), ElementsAre("[INFO][tessel] use http proxy: http://***@127.0.0.1:" +
                                        std::to_string(proxy_.port())));
}

TEST_F(ProxySelection, AnUnusableValueIsLoggedThenFailsTheBuild) {
  struct Case {
    platform::Env env;
    std::string log_line;
    std::string error;
  };
  const Case cases[] = {
      {{{"HTTP_PROXY", ""}}, "[INFO][tessel] use http proxy: ", "invalid proxy address ``"},
      {{{"HTTPS_PROXY", "http://u:secret@:1"}},
       "[INFO][tessel] use https proxy: http://***@:1",
       "invalid proxy address `http://***@:1`"},
      {{{"http_proxy", "ftp://p.example"}},
       "[INFO][tessel] use http proxy: ftp://p.example",
       "invalid proxy address `ftp://p.example`"},
  };
  for (const auto& c : cases) {
    auto client = create_http_client(c.env);
    ASSERT_FALSE(client) << c.log_line;
    EXPECT_EQ(client.message(), c.error);
    EXPECT_EQ(log_.lines().back(), c.log_line);
  }
}

// A proxy that wants credentials is the cause, whatever its answer's body: for a plain request,
// and for a tunnel it refuses.
TEST_F(ProxySelection, AProxyAskingForCredentialsIsTheCause) {
  TestServer strict;
  strict.serve(".*", testing::Reply{.status = 407, .body = "<html>sign in</html>"});
  auto address = "http://127.0.0.1:" + std::to_string(strict.port());
  auto client = client_for({{"HTTP_PROXY", address}});
  auto response = client->fetch({.url = plain_.url("/f")}, {});
  ASSERT_FALSE(response);
  const std::string cause =
      "the proxy at 127.0.0.1:" + std::to_string(strict.port()) + " asks for credentials (407)";
  EXPECT_EQ(response.message(), cause);
  EXPECT_EQ(response.error().kind, ErrorKind::machine);
  // The stand-in opens no tunnels: the library's report of a refused CONNECT, as it comes.
  const std::string secure_url = secure_.url("/f");
  const FailedRequest tunnel{
      .code = CURLE_RECV_ERROR, .url = secure_url, .proxy = address, .proxy_status = 407};
  EXPECT_EQ(failure_cause(tunnel), cause);
  EXPECT_EQ(failure_kind(tunnel), ErrorKind::machine);
}

}  // namespace
}  // namespace tessel::net
