#include "net/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/log_capture.h"
#include "support/test_server.h"

namespace tessel::net {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using testing::Reply;
using testing::TestServer;
using testing::Tls;

std::shared_ptr<HttpClient> make_client(ClientSettings settings = {}) {
  auto client = HttpClient::create(std::move(settings));
  if (!client) throw std::runtime_error(client.message());
  return client.value();
}

std::string body_of(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
  return body;
}

TEST(HttpClient, SendsTheFixedUserAgentAndAsksForNoCompression) {
  TestServer server;
  server.serve("/f", Reply{.body = "plain text", .content_type = "text/plain"});
  auto response = make_client()->fetch({.url = server.url("/f")});
  ASSERT_TRUE(response) << response.message();
  EXPECT_EQ(response->head.status, 200);
  EXPECT_EQ(response->body, "plain text");
  auto request = server.requests().at(0);
  EXPECT_EQ(request.header("User-Agent"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Tessel/0.0.1");
  EXPECT_EQ(request.header("Accept-Encoding"), "");
}

TEST(HttpClient, GivesResponsesOfEveryStatusWithTheirHeaders) {
  TestServer server;
  server.serve("/gone", Reply{.status = 410, .body = "gone", .headers = {{"X-Why", "old"}}});
  server.serve("/range", Reply{.body = body_of(100)});
  auto client = make_client();
  auto gone = client->fetch({.url = server.url("/gone")});
  ASSERT_TRUE(gone) << gone.message();
  EXPECT_EQ(gone->head.status, 410);
  EXPECT_EQ(gone->head.header("x-why"), "old");
  auto part = client->fetch({.url = server.url("/range"), .headers = {{"Range", "bytes=10-19"}}});
  ASSERT_TRUE(part) << part.message();
  EXPECT_EQ(part->head.status, 206);
  EXPECT_EQ(part->body, body_of(100).substr(10, 10));
  EXPECT_EQ(server.requests().at(1).header("Range"), "bytes=10-19");
}

TEST(HttpClient, FollowsRedirectsAndReportsTheFinalResponse) {
  TestServer server;
  server.redirect("/a", "/b", 301);
  server.redirect("/b", server.url("/c"), 307);
  server.serve("/c", Reply{.body = "here", .headers = {{"X-Final", "yes"}}});
  auto response = make_client()->fetch({.url = server.url("/a")});
  ASSERT_TRUE(response) << response.message();
  EXPECT_EQ(response->head.status, 200);
  EXPECT_EQ(response->head.url, server.url("/c"));
  EXPECT_EQ(response->head.header("X-Final"), "yes");
  EXPECT_FALSE(response->head.header("Location"));
  EXPECT_EQ(response->body, "here");
}

TEST(HttpClient, ReportsABodyThatBreaksOffAfterTheHead) {
  TestServer server;
  server.serve("/cut", Reply{.body = body_of(5000), .close_after = 1000});
  server.serve("/unsized", Reply{.body = body_of(5000), .omit_content_length = true});
  auto client = make_client();
  auto cut = client->fetch({.url = server.url("/cut")});
  ASSERT_TRUE(cut) << cut.message();
  ASSERT_TRUE(cut->body_error);
  EXPECT_THAT(cut->body_error->message, HasSubstr("partial file"));
  auto unsized = client->fetch({.url = server.url("/unsized")});
  ASSERT_TRUE(unsized) << unsized.message();
  EXPECT_FALSE(unsized->body_error);
  EXPECT_EQ(unsized->body, body_of(5000));
  EXPECT_FALSE(unsized->head.header("Content-Length"));
  auto limited = client->fetch({.url = server.url("/unsized")}, 100);
  ASSERT_TRUE(limited);
  ASSERT_TRUE(limited->body_error);
  EXPECT_EQ(limited->body_error->message, "response body is larger than 100 bytes");
}

TEST(HttpClient, ReadTimeoutStopsAStalledServerButNotASlowSteadyOne) {
  TestServer server;
  server.serve("/stall", Reply{.stall_before_head = true});
  server.serve("/stall-body", Reply{.body = body_of(3000), .stall_after = 1000});
  // About 1.2 s in all at 2500 bytes/s, sent every 50 ms: far beyond the read timeout.
  server.serve("/slow", Reply{.body = body_of(3000), .bytes_per_second = 2500});
  auto client =
      make_client({.connect_timeout = milliseconds(300), .read_timeout = milliseconds(300)});
  auto stalled = client->fetch({.url = server.url("/stall")});
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.message(), "Timeout was reached: no data received for 300 ms");
  auto stalled_body = client->fetch({.url = server.url("/stall-body")});
  ASSERT_TRUE(stalled_body) << stalled_body.message();
  ASSERT_TRUE(stalled_body->body_error);
  EXPECT_THAT(stalled_body->body_error->message, HasSubstr("no data received"));
  auto slow = client->fetch({.url = server.url("/slow")});
  ASSERT_TRUE(slow) << slow.message();
  EXPECT_FALSE(slow->body_error) << slow->body_error->message;
  EXPECT_EQ(slow->body, body_of(3000));
}

TEST(HttpClient, StreamsTheBodyAndStopsWhenTheReceiverSaysSo) {
  TestServer server;
  server.serve("/big", Reply{.body = body_of(200000)});
  std::vector<int> statuses;
  std::size_t received = 0;
  auto head = make_client()->stream(
      {.url = server.url("/big")},
      {.on_head = [&](const ResponseHead& h) { return statuses.push_back(h.status), true; },
       .on_body = [&](std::string_view piece) { return (received += piece.size()) < 50000; }});
  ASSERT_FALSE(head);
  EXPECT_EQ(head.message(), "transfer stopped by the receiver");
  EXPECT_EQ(statuses, std::vector<int>{200});
  EXPECT_GE(received, 50000u);
  EXPECT_LT(received, 200000u);
}

TEST(HttpClient, TrustsTheTestCaOnlyWhenToldAndNeverAnUnknownOne) {
  TestServer trusted(Tls::test_ca);
  TestServer untrusted(Tls::untrusted);
  trusted.serve("/f", "secure");
  untrusted.serve("/f", "secure");
  auto with_test_ca = make_client({.test_root_certificates = testing::test_ca_pem()});
  auto response = with_test_ca->fetch({.url = trusted.url("/f")});
  ASSERT_TRUE(response) << response.message();
  EXPECT_EQ(response->body, "secure");
  auto refused = with_test_ca->fetch({.url = untrusted.url("/f")});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.message(), HasSubstr("SSL peer certificate or SSH remote key was not OK"));
  auto system_roots_only = make_client()->fetch({.url = trusted.url("/f")});
  ASSERT_FALSE(system_roots_only);
  EXPECT_THAT(system_roots_only.message(), HasSubstr("certificate"));
  EXPECT_EQ(untrusted.count("/f"), 0u);
}

TEST(HttpClient, ServesSeveralThreadsAtOnce) {
  TestServer server;
  server.serve("/f", Reply{.body = body_of(20000)});
  auto client = make_client();
  std::vector<std::thread> threads;
  std::vector<std::string> bodies(8);
  for (auto& body : bodies) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        auto response = client->fetch({.url = server.url("/f")});
        body = response ? response->body : response.message();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& body : bodies) EXPECT_EQ(body, body_of(20000));
}

TEST(CreateHttpClient, AppliesTheTimeoutArgument) {
  struct Case {
    std::optional<std::uint64_t> seconds;
    milliseconds expected;
  };
  for (auto [seconds, expected] :
       {Case{std::nullopt, milliseconds(30000)}, Case{90, milliseconds(90000)}}) {
    auto client = create_http_client(platform::Env{}, seconds);
    ASSERT_TRUE(client) << client.message();
    EXPECT_EQ((*client)->settings().connect_timeout, expected);
    EXPECT_EQ((*client)->settings().read_timeout, expected);
    EXPECT_EQ((*client)->settings().user_agent, kUserAgent);
  }
}

}  // namespace
}  // namespace tessel::net
