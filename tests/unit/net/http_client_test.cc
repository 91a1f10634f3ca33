/*
 * Runs the HTTP client against local test servers and compares what the caller gets with what the
 * server was asked for. Failures reach the caller of fetch() in two ways, and the tests keep them
 * apart. If no final response head arrives, the Result itself fails; if the transfer breaks after
 * the head, the Result succeeds and body_error holds the reason. Callers therefore have to look at
 * both before they rely on a body.
 */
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

// Throws instead of using ASSERT, which cannot be used in a function that returns a value; the
// exception fails the test that called it.
std::shared_ptr<HttpClient> make_client(ClientSettings settings = {}) {
  auto client = HttpClient::create(std::move(settings));
  if (!client) throw std::runtime_error(client.message());
  return client.value();
}

// The alphabet repeats every 26 bytes, so a piece that is lost or out of place changes the
// comparison. A shorter body is a prefix of a longer one.
std::string body_of(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
  return body;
}

TEST(HttpClient, SendsTheFixedUserAgentAndAsksForNoCompression) {
  TestServer server;
  server.serve("/f", Reply{.body = "plain text", .content_type = "text/plain"});
  auto response = make_client()->fetch({.url = server.url("/f")}, {});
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
  auto gone = client->fetch({.url = server.url("/gone")}, {});
  // An error status is still a successful fetch: the Result tells whether a response came, and
  // head.status what it said.
  ASSERT_TRUE(gone) << gone.message();
  EXPECT_EQ(gone->head.status, 410);
  // Served as X-Why and looked up as x-why: header names are matched without regard to case.
  EXPECT_EQ(gone->head.header("x-why"), "old");
  auto part =
      client->fetch({.url = server.url("/range"), .headers = {{"Range", "bytes=10-19"}}}, {});
  ASSERT_TRUE(part) << part.message();
  EXPECT_EQ(part->head.status, 206);
  // Both ends of a byte range count, so 10-19 is ten bytes, "klmnopqrst".
  EXPECT_EQ(part->body, body_of(100).substr(10, 10));
  EXPECT_EQ(server.requests().at(1).header("Range"), "bytes=10-19");
}

TEST(HttpClient, FollowsRedirectsAndReportsTheFinalResponse) {
  TestServer server;
  // The first redirect gives a path, which is resolved against the current address, and the second
  // a full address.
  server.redirect("/a", "/b", 301);
  server.redirect("/b", server.url("/c"), 307);
  server.serve("/c", Reply{.body = "here", .headers = {{"X-Final", "yes"}}});
  auto response = make_client()->fetch({.url = server.url("/a")}, {});
  ASSERT_TRUE(response) << response.message();
  EXPECT_EQ(response->head.status, 200);
  EXPECT_EQ(response->head.url, server.url("/c"));
  EXPECT_EQ(response->head.header("X-Final"), "yes");
  // The head holds only the final response's headers; those of the two hops before it, Location
  // among them, are gone.
  EXPECT_FALSE(response->head.header("Location"));
  EXPECT_EQ(response->body, "here");
}

TEST(HttpClient, NeverFollowsARedirectFromHttpsToHttp) {
  TestServer secure(Tls::test_ca);
  TestServer plain;
  // The plain server does have the page, so the failures below come from the client's refusal and
  // not from a missing target. The count of zero then shows that the refusal came before any
  // request went out.
  plain.serve("/feed.yml", "digests in clear text");
  plain.redirect("/up", secure.url("/feed.yml"));
  secure.serve("/feed.yml", "over tls");
  secure.redirect("/down", plain.url("/feed.yml"));
  secure.redirect("/down-307", plain.url("/feed.yml"), 307);
  auto client = make_client({.test_root_certificates = testing::test_ca_pem()});
  for (const std::string path : {"/down", "/down-307"}) {
    auto refused = client->fetch({.url = secure.url(path)}, {});
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.message(), "refused the redirect from " + secure.url(path) + " to " +
                                     plain.url("/feed.yml") + ": it leaves https for plain http");
  }
  EXPECT_EQ(plain.count("/feed.yml"), 0u);
  // The rule works in one direction only: going from http to https is allowed.
  auto upgraded = client->fetch({.url = plain.url("/up")}, {});
  ASSERT_TRUE(upgraded) << upgraded.message();
  EXPECT_EQ(upgraded->body, "over tls");
  EXPECT_EQ(upgraded->head.url, secure.url("/feed.yml"));
}

TEST(HttpClient, RedirectsEndAfterTheLimitAndDropTheirBodies) {
  TestServer server;
  // The chain /r0, /r1, /r2, /r3 takes exactly the three redirects allowed. The first hop carries
  // 200000 bytes, which must not turn up in the final body.
  for (int i = 0; i < 3; ++i) {
    server.serve("/r" + std::to_string(i),
                 Reply{.status = 302,
                       .body = std::string(i == 0 ? 200000 : 10, 'r'),
                       .headers = {{"Location", "/r" + std::to_string(i + 1)}}});
  }
  server.serve("/r3", "end of three");
  server.redirect("/loop", "/loop");
  server.redirect("/ftp", "ftp://127.0.0.1/x");
  auto client = make_client({.max_redirects = 3});
  auto three = client->fetch({.url = server.url("/r0")}, {});
  ASSERT_TRUE(three) << three.message();
  EXPECT_EQ(three->body, "end of three");
  auto loop = client->fetch({.url = server.url("/loop")}, {});
  ASSERT_FALSE(loop);
  EXPECT_THAT(loop.message(), HasSubstr(": more than 3 redirects"));
  // One original request plus three followed redirects make four; the redirect in the fourth
  // answer exceeds the limit and is not requested.
  EXPECT_EQ(server.count("/loop"), 4u);
  auto ftp = client->fetch({.url = server.url("/ftp")}, {});
  ASSERT_FALSE(ftp);
  EXPECT_THAT(ftp.message(), HasSubstr("ftp://127.0.0.1/x: only http and https"));
}

TEST(HttpClient, AddressesAreReadAsTheUrlStandardReadsThem) {
  TestServer server;
  // Answers every path, so the cases below depend only on the target the client sent.
  server.on_get(".*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok", "text/plain");
  });
  auto client = make_client();
  auto port = std::to_string(server.port());
  struct Case {
    std::string address;
    std::string target;  // what the server is asked for
  };
  // Path and query have different escape sets: braces become %7B and %7D in the path but stay as
  // they are in the query, where the single quote becomes %27. The fragment is not sent. Spaces
  // and line breaks around the address are trimmed, and a tab or newline inside it is removed.
  // Existing escapes are not escaped again, and the malformed %zz is left alone.
  const Case cases[] = {
      {server.url("/a b/\"q\"<x>{y}`z`.yml?s p=\"1\"<>'{}#frag ment"),
       "/a%20b/%22q%22%3Cx%3E%7By%7D%60z%60.yml?s%20p=%221%22%3C%3E%27{}"},
      {"  " + server.url("/t\tab\nline.yml") + " \n", "/tabline.yml"},
      {"HTTP://127.0.0.1:" + port + "/caf\xC3\xA9", "/caf%C3%A9"},
      {server.url("/already%20escaped%zz"), "/already%20escaped%zz"},
  };
  for (const auto& c : cases) {
    auto response = client->fetch({.url = c.address}, {});
    ASSERT_TRUE(response) << c.address << ": " << response.message();
    EXPECT_EQ(server.requests().back().target, c.target) << c.address;
  }
  auto before = server.requests().size();
  const std::pair<std::string, std::string> refused[] = {
      {"127.0.0.1:" + port + "/feed.yml", "it has no scheme (http:// or https://)"},
      {"localhost:" + port + "/feed.yml", "its scheme is neither http nor https"},
      {"file:///etc/passwd", "its scheme is neither http nor https"},
      {"user:pa55@127.0.0.1:" + port + "/feed.yml", "its scheme is neither http nor https"},
      {"", "it has no scheme (http:// or https://)"},
      {"https://user:pa/ss@127.0.0.1:" + port + "/feed.yml", "Port number was not a decimal"},
  };
  for (const auto& [address, why] : refused) {
    auto response = client->fetch({.url = address}, {});
    ASSERT_FALSE(response) << address;
    EXPECT_THAT(response.message(), HasSubstr("invalid address `")) << address;
    EXPECT_THAT(response.message(), HasSubstr(why)) << address;
    // The message reports an invalid address but must not repeat the user name or password from
    // it. "pa/ss" is the harder case, because parsing fails before the credentials can be told
    // apart.
    for (const std::string secret : {"pa/ss", "pa55", "user"}) {
      EXPECT_THAT(response.message(), ::testing::Not(HasSubstr(secret))) << address;
    }
  }
  EXPECT_EQ(server.requests().size(), before) << "an invalid address is never asked for";
}

TEST(HttpClient, ReportsABodyThatBreaksOffAfterTheHead) {
  TestServer server;
  // The announced length is 5000 but the connection closes after 1000 bytes, which is how the
  // client can tell the body is incomplete. The second address announces no length.
  server.serve("/cut", Reply{.body = body_of(5000), .close_after = 1000});
  server.serve("/unsized", Reply{.body = body_of(5000), .omit_content_length = true});
  auto client = make_client();
  auto cut = client->fetch({.url = server.url("/cut")}, {});
  ASSERT_TRUE(cut) << cut.message();
  ASSERT_TRUE(cut->body_error);
  EXPECT_THAT(cut->body_error->message, HasSubstr("partial file"));
  auto unsized = client->fetch({.url = server.url("/unsized")}, {});
  ASSERT_TRUE(unsized) << unsized.message();
  EXPECT_FALSE(unsized->body_error);
  EXPECT_EQ(unsized->body, body_of(5000));
  EXPECT_FALSE(unsized->head.header("Content-Length"));
  // The third argument caps the body. With no Content-Length to judge by, the client has to count
  // the bytes as they arrive.
  auto limited = client->fetch({.url = server.url("/unsized")}, {}, 100);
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
  // Nothing arrives, not even a head, so the Result itself fails. The next request stalls after
  // 1000 body bytes, when the head is already there, and so reports the same timeout through
  // body_error.
  auto stalled = client->fetch({.url = server.url("/stall")}, {});
  ASSERT_FALSE(stalled);
  EXPECT_THAT(stalled.message(),
              ::testing::MatchesRegex("timed out after [0-9]+ s: no data received for 300 ms"));
  auto stalled_body = client->fetch({.url = server.url("/stall-body")}, {});
  ASSERT_TRUE(stalled_body) << stalled_body.message();
  ASSERT_TRUE(stalled_body->body_error);
  EXPECT_THAT(stalled_body->body_error->message, HasSubstr("no data received"));
  // Every piece, about 125 bytes, restarts the 300 ms wait, so the total time does not matter to
  // this timeout.
  auto slow = client->fetch({.url = server.url("/slow")}, {});
  ASSERT_TRUE(slow) << slow.message();
  // The streamed message is evaluated only when the check fails, which is exactly when body_error
  // holds a value.
  EXPECT_FALSE(slow->body_error) << slow->body_error->message;
  EXPECT_EQ(slow->body, body_of(3000));
}

// A server that sends a little now and then never lets the read timeout expire; the speed floor
// ends it, while a slow but steady server is left alone.
TEST(HttpClient, SpeedFloorStopsATrickleButNotASlowSteadyServer) {
  testing::LogCapture log;
  TestServer server;
  // At 20 bytes/s about 20 bytes arrive in the 1000 ms period, far under the floor of 1000
  // bytes/s. The steady server sends at 20 times the floor and needs about two seconds, so it is
  // measured over more than one period.
  server.serve("/trickle", Reply{.body = body_of(3000), .bytes_per_second = 20});
  server.serve("/trickle-head", Reply{.stall_before_head = true});
  server.serve("/steady", Reply{.body = body_of(40000), .bytes_per_second = 20000});
  // The read timeout is set well above the speed period so that it cannot end the silent request
  // first.
  auto client = make_client({.read_timeout = milliseconds(5000),
                             .min_bytes_per_second = 1000,
                             .min_speed_period = milliseconds(1000)});
  auto trickle = client->fetch({.url = server.url("/trickle")}, {});
  ASSERT_TRUE(trickle) << trickle.message();
  ASSERT_TRUE(trickle->body_error);
  EXPECT_THAT(trickle->body_error->message,
              ::testing::MatchesRegex("transfer too slow: [0-9]+ bytes in 1000 ms, "
                                      "under 1000 bytes/s"));
  EXPECT_LT(trickle->body.size(), 3000u);
  EXPECT_THAT(log.lines(),
              ::testing::Contains(::testing::StartsWith(
                  "[INFO][tessel] stopped " + server.url("/trickle") + ": transfer too slow: ")));
  // A server that sends nothing falls under the floor as well, and since no head came the Result
  // fails.
  auto silent = client->fetch({.url = server.url("/trickle-head")}, {});
  ASSERT_FALSE(silent);
  EXPECT_THAT(silent.message(), HasSubstr("transfer too slow: 0 bytes in 1000 ms"));
  auto steady = client->fetch({.url = server.url("/steady")}, {});
  ASSERT_TRUE(steady) << steady.message();
  EXPECT_FALSE(steady->body_error) << steady->body_error->message;
  EXPECT_EQ(steady->body, body_of(40000));
}

TEST(HttpClient, ATimeLimitBoundsTheWholeExchange) {
  TestServer server;
  server.serve("/slow", Reply{.body = body_of(3000), .bytes_per_second = 2000});
  server.redirect("/hop", "/slow");
  auto client = make_client();
  // The limit covers redirect and body together. The body alone needs about 1.5 s at 2000 bytes/s,
  // so the 500 ms run out after the head has arrived and the error lands in body_error.
  auto limited = client->fetch({.url = server.url("/hop"), .time_limit = milliseconds(500)}, {});
  ASSERT_TRUE(limited) << limited.message();
  ASSERT_TRUE(limited->body_error);
  EXPECT_THAT(
      limited->body_error->message,
      ::testing::MatchesRegex("timed out after [0-9]+ s: no complete response within 500 ms"));
  // The same request without a limit completes, so it was the limit that ended the first one.
  auto unlimited = client->fetch({.url = server.url("/hop")}, {});
  ASSERT_TRUE(unlimited) << unlimited.message();
  EXPECT_EQ(unlimited->body, body_of(3000));
}

TEST(HttpClient, StreamsTheBodyAndStopsWhenTheReceiverSaysSo) {
  TestServer server;
  server.serve("/big", Reply{.body = body_of(200000)});
  std::vector<int> statuses;
  std::size_t received = 0;
  // Both callbacks return whether to go on. on_head notes the status and then yields true through
  // the comma operator; on_body turns false once 50000 bytes are in. Unlike fetch(), which keeps
  // the response and sets body_error, stream() fails as a whole when stopped after the head.
  auto head = make_client()->stream(
      {.url = server.url("/big")},
      {.on_head = [&](const ResponseHead& h) { return statuses.push_back(h.status), true; },
       .on_body = [&](std::string_view piece) { return (received += piece.size()) < 50000; }},
      {});
  ASSERT_FALSE(head);
  EXPECT_EQ(head.message(), "transfer stopped by the receiver");
  EXPECT_EQ(statuses, std::vector<int>{200});
  // The piece that crosses the mark is counted before on_body returns false, so the total may
  // exceed 50000; staying under 200000 shows the rest was not delivered.
  EXPECT_GE(received, 50000u);
  EXPECT_LT(received, 200000u);
}

TEST(HttpClient, TrustsTheTestCaOnlyWhenToldAndNeverAnUnknownOne) {
  TestServer trusted(Tls::test_ca);
  TestServer untrusted(Tls::untrusted);
  trusted.serve("/f", "secure");
  untrusted.serve("/f", "secure");
  auto with_test_ca = make_client({.test_root_certificates = testing::test_ca_pem()});
  auto response = with_test_ca->fetch({.url = trusted.url("/f")}, {});
  ASSERT_TRUE(response) << response.message();
  EXPECT_EQ(response->body, "secure");
  auto refused = with_test_ca->fetch({.url = untrusted.url("/f")}, {});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.message(), HasSubstr("SSL peer certificate or SSH remote key was not OK"));
  // Without the extra root even the first server is refused, so the test CA is not trusted by
  // default.
  auto system_roots_only = make_client()->fetch({.url = trusted.url("/f")}, {});
  ASSERT_FALSE(system_roots_only);
  EXPECT_THAT(system_roots_only.message(), HasSubstr("certificate"));
  // The certificate is checked during the TLS handshake, before a request could be sent.
  EXPECT_EQ(untrusted.count("/f"), 0u);
}

TEST(HttpClient, ServesSeveralThreadsAtOnce) {
  TestServer server;
  server.serve("/f", Reply{.body = body_of(20000)});
  auto client = make_client();
  std::vector<std::thread> threads;
  // Sized before the threads start, because each thread holds a reference to its own element. No
  // two threads write the same string, so no lock is needed.
  std::vector<std::string> bodies(8);
  for (auto& body : bodies) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        auto response = client->fetch({.url = server.url("/f")}, {});
        // Keeps the error text in place of the body, so a failed comparison shows the reason.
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
  // One argument in seconds sets both timeouts: 90 becomes 90000 ms, and no value means 30000 ms.
  // The speed floor is the same in both cases.
  for (auto [seconds, expected] :
       {Case{std::nullopt, milliseconds(30000)}, Case{90, milliseconds(90000)}}) {
    auto client = create_http_client(platform::Env{}, seconds);
    ASSERT_TRUE(client) << client.message();
    EXPECT_EQ((*client)->settings().connect_timeout, expected);
    EXPECT_EQ((*client)->settings().read_timeout, expected);
    EXPECT_EQ((*client)->settings().user_agent, kUserAgent);
    EXPECT_EQ((*client)->settings().min_bytes_per_second, 1000u);
    EXPECT_EQ((*client)->settings().min_speed_period, milliseconds(60000));
  }
}

}  // namespace
}  // namespace tessel::net
