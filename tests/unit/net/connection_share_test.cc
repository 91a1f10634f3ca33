// Clients made with one ConnectionShare: requests to one host reuse each other's connections,
// and never more of them are under way to a host than its limit.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "net/http_client.h"
#include "support/stop_later.h"
#include "support/test_server.h"

namespace tessel::net {
namespace {

using testing::Reply;
using testing::TestServer;

std::shared_ptr<HttpClient> client_with(const std::shared_ptr<ConnectionShare>& share) {
  ClientSettings settings;
  settings.test_root_certificates = testing::test_ca_pem();
  auto client = HttpClient::create(std::move(settings), share);
  if (!client) throw std::runtime_error(client.message());
  return client.value();
}

// A request of one client goes out on the connection another client's request left open, over
// plain HTTP and over TLS; a client of another share opens its own.
TEST(ConnectionShare, ClientsSharingItReuseOneConnection) {
  for (auto tls : {testing::Tls::none, testing::Tls::test_ca}) {
    TestServer server(tls);
    server.serve("/a", "first");
    server.serve("/b", "second");
    auto share = ConnectionShare::create().value();
    auto other = ConnectionShare::create().value();
    ASSERT_TRUE(client_with(share)->fetch({.url = server.url("/a")}, {}));
    ASSERT_TRUE(client_with(share)->fetch({.url = server.url("/b")}, {}));
    ASSERT_TRUE(client_with(other)->fetch({.url = server.url("/b")}, {}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].remote_port, requests[1].remote_port) << "one connection";
    EXPECT_NE(requests[1].remote_port, requests[2].remote_port) << "another share's own";
  }
}

// Eight requests at once through two clients: no more than the host's limit are answered at
// the same time, and every one completes.
TEST(ConnectionShare, NoMoreRequestsToAHostAtOnceThanItsLimit) {
  TestServer server;
  const std::string body(64 * 1024, 's');
  server.serve("/slow", Reply{.body = body, .bytes_per_second = 256 * 1024});
  auto share = ConnectionShare::create(3).value();
  std::vector<std::shared_ptr<HttpClient>> clients{client_with(share), client_with(share)};
  std::vector<std::thread> threads;
  std::vector<std::string> bodies(8);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    threads.emplace_back([&, i] {
      auto response = clients[i % 2]->fetch({.url = server.url("/slow")}, {});
      if (response) bodies[i] = response->body;
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& got : bodies) EXPECT_EQ(got, body);
  EXPECT_LE(server.most_at_once("/slow"), 3u);
  EXPECT_EQ(server.count("/slow"), 8u);
}

// A request waiting for a slot ends as soon as it is stopped.
TEST(ConnectionShare, AStopEndsTheWaitForASlot) {
  TestServer server;
  server.serve("/stalled", Reply{.body = std::string(1000, 'x'), .stall_after = 10});
  auto share = ConnectionShare::create(1).value();
  auto client = client_with(share);
  runtime::StopSource first_stop;
  std::thread holder(
      [&] { (void)client->fetch({.url = server.url("/stalled")}, first_stop.token()); });
  ASSERT_TRUE(server.wait_for_request("/stalled", std::chrono::seconds(5)));
  testing::StopLater stop;
  auto waited = client->fetch({.url = server.url("/stalled")}, stop.token());
  EXPECT_LT(stop.since_request(), testing::kStopArrives);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.message(), "transfer cancelled");
  EXPECT_EQ(server.count("/stalled"), 1u);
  first_stop.request_stop();
  holder.join();
}

}  // namespace
}  // namespace tessel::net
