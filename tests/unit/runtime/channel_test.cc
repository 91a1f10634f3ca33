#include "runtime/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tessel::runtime {
namespace {

TEST(Channel, ManyProducersDeliverEveryItemAndCloseWhenAllAreGone) {
  auto [sender, receiver] = make_channel<int>(3);
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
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

}  // namespace
}  // namespace tessel::runtime
