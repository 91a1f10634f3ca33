/*
 * Checks a bounded channel with copies of a Sender on one side and a Receiver on the other: a full
 * channel makes senders wait, either end going away closes it, and a stop token ends a wait. The
 * short sleeps give another thread time to start waiting, but the expected results hold even if it
 * has not got that far.
 */
#include "runtime/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/stop_later.h"

namespace tessel::runtime {
namespace {

TEST(Channel, ManyProducersDeliverEveryItemAndCloseWhenAllAreGone) {
  auto [sender, receiver] = make_channel<int>(3);
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    // Each thread owns a copy of the sender, which goes away with the thread; the last one to go
    // closes the channel and ends the receive loop.
    producers.emplace_back([p, tx = sender] {
      for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(p * 1000 + i));
    });
  }
  sender = Sender<int>();  // only the producers' copies remain
  long long sum = 0;
  int count = 0;
  while (auto item = receiver.receive()) {
    sum += *item;
    ++count;
  }
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(count, 4000);
  // The items are the numbers 0 to 3999, which add up to 7998000. The sum catches one item lost
  // and another delivered twice, which the count alone would miss.
  EXPECT_EQ(sum, 4000LL * 3999 / 2);
}

TEST(Channel, SenderWaitsWhileFull) {
  auto [sender, receiver] = make_channel<int>(2);
  ASSERT_TRUE(sender.send(1));
  ASSERT_TRUE(sender.send(2));
  std::atomic<bool> third_sent{false};
  std::thread producer([&, tx = sender] {
    ASSERT_TRUE(tx.send(3));
    third_sent = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(third_sent);
  // Taking the oldest item frees one of the two places, which lets the waiting send finish.
  EXPECT_EQ(receiver.receive(), 1);
  producer.join();
  EXPECT_TRUE(third_sent);
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneEvenWhileWaiting) {
  auto [sender, receiver] = make_channel<int>(1);
  ASSERT_TRUE(sender.send(1));
  std::thread producer([tx = sender] { EXPECT_FALSE(tx.send(2)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  receiver.close();
  producer.join();
  EXPECT_TRUE(sender.is_closed());
  EXPECT_EQ(sender.send(3).message(), "channel closed");
}

// A stop requested before the wait, or while it waits, ends it; the channel stays as it was.
TEST(Channel, AStopEndsTheWaitOfEitherEnd) {
  struct Case {
    std::string name;
    bool stopped_before;
    bool sending;
  };
  const Case cases[] = {
      {"receive, stopped before", true, false},
      {"receive, stopped while waiting", false, false},
      {"send to a full channel, stopped before", true, true},
      {"send to a full channel, stopped while waiting", false, true},
  };
  for (const auto& c : cases) {
    auto [sender, receiver] = make_channel<int>(1);
    if (c.sending) {
      ASSERT_TRUE(sender.send(1));
    }
    StopSource before;
    if (c.stopped_before) before.request_stop();
    testing::StopLater later;
    auto stop = c.stopped_before ? before.token() : later.token();
    if (c.sending) {
      EXPECT_EQ(sender.send(2, stop).message(), "stopped") << c.name;
      EXPECT_EQ(receiver.receive(), 1) << c.name;
    } else {
      EXPECT_EQ(receiver.receive(stop), std::nullopt) << c.name;
      // An empty result alone does not say why the wait ended; closed() tells a stop from a closed
      // channel.
      EXPECT_FALSE(receiver.closed()) << c.name;
    }
    if (!c.stopped_before) {
      // Timed only where StopLater made the request, since the other cases never use its token.
      EXPECT_LT(later.since_request(), testing::kStopArrives) << c.name;
    }
  }
}

}  // namespace
}  // namespace tessel::runtime
