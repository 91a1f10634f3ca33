#include "app/head_start.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/state_log.h"

namespace tessel::app {
namespace {

using install::AppInfo;
using install::InstallState;

const AppInfo kProduct{.business = "tools",
                       .product = "demo",
                       .name = "Demo",
                       .app_id = "com.example.demo",
                       .brand = "tessel",
                       .feed_url = "http://127.0.0.1:9/latest-mac.yml"};

// Sends two events at once, one more after its gate opens, and ends with the gate's answer.
Result<void> gated_run(const AppInfo&, const install::SendState& send_state,
                       install::RunGate& gate) {
  send_state({.state = InstallState::parsing});
  send_state({.state = InstallState::downloading, .progress = 0.0, .total_bytes = 0});
  if (!gate.wait({})) return make_error("the installation was cancelled");
  send_state({.state = InstallState::installing, .role = "installer"});
  return {};
}

std::vector<std::string> states_of(const testing::StateLog& log) {
  std::vector<std::string> states;
  for (const auto& payload : log.payloads()) states.push_back(payload["state"]);
  return states;
}

TEST(HeadStart, ThePagesInstallOfTheSameValuesGetsEveryEventFromTheFirstAndTheOutcome) {
  HeadStart early(kProduct, gated_run);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the early events are held
  testing::StateLog page;
  auto outcome = early.join(kProduct, page.sender());
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome) << outcome->message();
  EXPECT_EQ(states_of(page), (std::vector<std::string>{"Parsing", "Downloading", "Installing"}));
  EXPECT_TRUE(early.finished());
  EXPECT_FALSE(early.join(kProduct, page.sender())) << "a retry installs afresh";
}

TEST(HeadStart, OtherValuesEndTheEarlyRunAndLeaveTheInstallationToTheCaller) {
  HeadStart early(kProduct, gated_run);
  auto other = kProduct;
  other.feed_url = "http://127.0.0.1:9/other.yml";
  testing::StateLog page;
  EXPECT_FALSE(early.join(other, page.sender()));
  EXPECT_TRUE(early.finished());
  EXPECT_TRUE(page.payloads().empty()) << "the early run's events are not the page's";
}

// The run that failed before the page asked is the page's run: one failure, one set of requests.
TEST(HeadStart, AnEarlyRunThatFailedBeforeThePageAskedGivesThePageItsEventsAndItsFailure) {
  HeadStart early(kProduct, [](const AppInfo&, const install::SendState& send, install::RunGate&) {
    send({.state = InstallState::parsing});
    return Result<void>(make_error("Download failed"));
  });
  while (!early.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  testing::StateLog page;
  auto outcome = early.join(kProduct, page.sender());
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->message(), "Download failed");
  EXPECT_EQ(states_of(page), (std::vector<std::string>{"Parsing"}));
  EXPECT_FALSE(early.join(kProduct, page.sender())) << "a retry installs afresh";
}

TEST(HeadStart, AnEarlyRunNobodyJoinsIsCancelledWhenItGoes) {
  std::optional<Result<void>> ended;
  {
    HeadStart early(kProduct, [&ended](const AppInfo& info, const install::SendState& send,
                                       install::RunGate& gate) {
      auto outcome = gated_run(info, send, gate);
      ended = outcome;
      return outcome;
    });
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->message(), "the installation was cancelled");
}

}  // namespace
}  // namespace tessel::app
