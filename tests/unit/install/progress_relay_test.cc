/*
 * Checks how download counts per role become a paced stream of overall percentages. Messages enter
 * a channel, the relay adds up the latest count of each role against the total, and a log collects
 * the payloads it sends. Most cases queue everything and close the channel before the relay runs
 * on the same thread; one runs it as a task with the channel still open, to see a held-back value
 * go out by time alone.
 */
#include "install/progress_relay.h"

#include <gtest/gtest.h>

#include <thread>

#include "runtime/task.h"
#include "support/state_log.h"

namespace tessel::install {
namespace {

using download::DownloadProgress;

std::vector<std::string> relay(std::uint64_t total, const std::vector<DownloadProgress>& messages,
                               std::chrono::steady_clock::duration pace = kProgressPace) {
  testing::StateLog states;
  // Room for all of them: they are queued before the relay runs.
  auto [sender, receiver] = runtime::make_channel<DownloadProgress>(messages.size());
  for (const auto& message : messages) EXPECT_TRUE(sender.send(message));
  // Replacing the sender closes the channel, so the relay returns once the queue is drained; left
  // open, the call below would wait for more.
  sender = runtime::Sender<DownloadProgress>();
  run_progress_relay(states.sender(), std::move(receiver), total, pace);
  std::vector<std::string> payloads;
  for (const auto& payload : states.payloads()) payloads.push_back(payload.dump());
  return payloads;
}

// Progress comes as text so that a case can ask for null as well as a number.
std::string downloading(const std::string& progress, std::uint64_t total) {
  return R"({"state":"Downloading","role":null,"progress":)" + progress + R"(,"total_bytes":)" +
         std::to_string(total) + "}";
}

TEST(ProgressRelay, SendsTheOverallPercentageOfTheLatestCountPerRole) {
  struct Case {
    std::string name;
    std::uint64_t total;
    std::vector<DownloadProgress> messages;
    std::vector<std::string> payloads;
  };
  // Two messages give two payloads whatever the pace: the first goes out at once, the last at the
  // end. A newer count replaces its role's older one, so 10 then 30 gives 30%, not 40%; different
  // roles add up, so 100 + 275 of 1000 gives 37.5%.
  const Case cases[] = {
      {"latest count per role",
       100,
       {{"a", 10}, {"a", 30}},
       {downloading("10.0", 100), downloading("30.0", 100)}},
      {"roles add up",
       1000,
       {{"a", 100}, {"b", 275}},
       {downloading("10.0", 1000), downloading("37.5", 1000)}},
      {"restart moves backwards",
       200,
       {{"a", 150}, {"a", 20}},
       {downloading("75.0", 200), downloading("10.0", 200)}},
      {"capped at 100",
       100,
       {{"a", 80}, {"b", 80}},
       {downloading("80.0", 100), downloading("100.0", 100)}},
      {"nothing to download", 0, {{"a", 0}}, {downloading("null", 0)}},
  };
  for (const auto& c : cases) EXPECT_EQ(relay(c.total, c.messages), c.payloads) << c.name;
}

TEST(ProgressRelay, HoldsBackWhatComesWithinThePaceButNeverTheLastValue) {
  std::vector<DownloadProgress> messages;
  for (std::uint64_t count = 1; count <= 1000; ++count) messages.push_back({"a", count});
  // Within the hour's pace just the first count, 1 of 1000, and the last, 1000 of 1000, go out.
  EXPECT_EQ(relay(1000, messages, std::chrono::hours(1)),
            (std::vector<std::string>{downloading("0.1", 1000), downloading("100.0", 1000)}));
}

TEST(ProgressRelay, SendsAHeldBackValueWhenItIsDueEvenIfNothingFollows) {
  testing::StateLog states;
  auto [sender, receiver] = runtime::make_channel<DownloadProgress>(kProgressCapacity);
  auto relay = runtime::Task<void>::spawn([&states, rx = std::move(receiver)]() mutable {
    run_progress_relay(states.sender(), std::move(rx), 100, std::chrono::milliseconds(20));
  });
  ASSERT_TRUE(sender.send({"a", 10}));
  ASSERT_TRUE(sender.send({"a", 20}));
  // The sender stays open: the second value goes out because its time came, not at the end.
  while (states.payloads().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(states.payloads().back().dump(), downloading("20.0", 100));
  // Closing the channel ends the relay, without which the join would not return.
  sender = runtime::Sender<DownloadProgress>();
  (void)relay.join();
}

TEST(ProgressRelay, TotalSizeCountsEveryComponentOnce) {
  parser::Config config;
  config.componments = {
      {.role = "a", .size = 100}, {.role = "b", .size = 300}, {.role = "installer", .size = 600}};
  EXPECT_EQ(calc_totol_download_size(config), 1000u);
  EXPECT_EQ(calc_totol_download_size(parser::Config{}), 0u);
}

}  // namespace
}  // namespace tessel::install
