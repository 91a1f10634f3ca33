/*
 * Settles replies through a sink that records what reaches the page. A value becomes JSON text and
 * a rejection stays plain text with the error flag set. However often, or from however many
 * threads, a reply is settled, one answer goes out, and a reply destroyed unsettled sends an error
 * of its own.
 */
#include "shell/bridge_reply.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tessel::shell {
namespace {

// Every answer a reply delivered, in order.
struct Delivered {
  std::vector<ReplyText> answers;
  // The returned function points back at this object, so it must outlive the reply, whose
  // destructor may still deliver. The tests therefore declare it outside the reply's scope.
  BridgeReply::Deliver sink() {
    return [this](ReplyText answer) { answers.push_back(std::move(answer)); };
  }
};

TEST(BridgeReply, EncodesValuesAsJsonTextAndErrorsAsTheirMessage) {
  struct Case {
    std::string name;
    std::function<void(CommandReply&)> settle;
    ReplyText expected;
  };
  // A string that already holds JSON is encoded once more, so the page gets a string and not an
  // object. The invalid byte FF becomes EF BF BD, the UTF-8 form of the replacement character.
  const Case cases[] = {
      {"null", [](CommandReply& r) { r.resolve(nullptr); }, {.text = "null"}},
      {"string is quoted JSON",
       [](CommandReply& r) { r.resolve(R"({"env":{"traceURL":"a\"b"}})"); },
       {.text = R"("{\"env\":{\"traceURL\":\"a\\\"b\"}}")"}},
      {"object",
       [](CommandReply& r) {
         // A braced list of pairs that start with a string is read by the JSON library as an
         // object, here {"a":1}.
         r.resolve({{"a", 1}});
       },
       {.text = R"({"a":1})"}},
      {"text that is not UTF-8 is replaced, not lost",
       [](CommandReply& r) { r.resolve(std::string("ok\xFF")); },
       {.text = "\"ok\xEF\xBF\xBD\""}},
      {"rejection",
       [](CommandReply& r) { r.reject("command nope not found"); },
       {.text = "command nope not found", .is_error = true}},
  };
  for (const auto& c : cases) {
    Delivered delivered;
    {
      BridgeReply reply(delivered.sink());
      c.settle(reply);
    }
    // Checked after the reply is gone, so a second answer from its destructor would be counted
    // too.
    ASSERT_EQ(delivered.answers.size(), 1u) << c.name;
    EXPECT_EQ(delivered.answers[0], c.expected) << c.name;
  }
}

TEST(BridgeReply, SettlesOnceAndADroppedReplyStillAnswers) {
  Delivered first_wins;
  {
    BridgeReply reply(first_wins.sink());
    reply.resolve(1);
    reply.reject("late");
    reply.resolve(2);
  }
  ASSERT_EQ(first_wins.answers.size(), 1u);
  EXPECT_EQ(first_wins.answers[0].text, "1");

  Delivered dropped;
  { BridgeReply reply(dropped.sink()); }
  ASSERT_EQ(dropped.answers.size(), 1u);
  EXPECT_EQ(dropped.answers[0], (ReplyText{.text = std::string(kNoResult), .is_error = true}));
}

TEST(BridgeReply, ThreadsRacingToSettleDeliverOneAnswer) {
  std::atomic<int> deliveries{0};
  {
    BridgeReply reply([&](ReplyText) { deliveries.fetch_add(1); });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&reply, i] {
        // Four threads resolve and four reject. All are joined before the reply leaves scope, as
        // they hold it by reference.
        if (i % 2 == 0) {
          reply.resolve(i);
        } else {
          reply.reject("r");
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  EXPECT_EQ(deliveries.load(), 1);
}

}  // namespace
}  // namespace tessel::shell
