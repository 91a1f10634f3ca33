#include "shell/tracking_loads.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/tracking_view.h"

namespace tessel::shell {
namespace {

// Phases reported in one burst load one after another, none cancelling the one before it.
TEST(TrackingLoads, EachAddressWaitsForTheLoadBeforeIt) {
  TrackingLoads loads;
  EXPECT_EQ(loads.request("Parsing"), "Parsing");
  EXPECT_EQ(loads.request("Downloading"), std::nullopt);
  EXPECT_EQ(loads.request("Installing"), std::nullopt);
  EXPECT_EQ(loads.current_done(), "Downloading");
  EXPECT_EQ(loads.current_done(), "Installing");
  EXPECT_EQ(loads.current_done(), std::nullopt);
  EXPECT_EQ(loads.current_done(), std::nullopt) << "a stray answer changes nothing";
  EXPECT_EQ(loads.request("success"), "success") << "nothing loads: it goes at once";
}

// A toolkit that notes what it is asked and fires its timer when told.
class NotedToolkit final : public TrackingToolkit {
 public:
  void load_tracking_address(const std::string& url) override { loaded.push_back(url); }
  void start_tracking_timer(std::chrono::milliseconds, std::function<void()> task) override {
    timer = std::move(task);
  }
  void stop_tracking_timer() override { timer = nullptr; }
  void time_runs_out() {
    auto task = std::move(timer);
    timer = nullptr;
    if (task) task();
  }

  std::vector<std::string> loaded;
  std::function<void()> timer;
};

// The view loads in order; an answer or the timer lets the next go, and an address that is not
// a URL is refused on every platform alike.
TEST(TrackingView, LoadsInTurnEachGivenItsTime) {
  NotedToolkit toolkit;
  TrackingView view(toolkit);
  view.load("https://t.example/track?state=Parsing");
  view.load("not a url");
  view.load("https://t.example/track?state=Downloading");
  EXPECT_EQ(toolkit.loaded, std::vector<std::string>{"https://t.example/track?state=Parsing"});
  ASSERT_TRUE(toolkit.timer);
  view.load_done();  // answered: the refused one is skipped
  EXPECT_EQ(toolkit.loaded.back(), "https://t.example/track?state=Downloading");
  toolkit.time_runs_out();  // no answer in time: nothing waits, the timer stops
  EXPECT_EQ(toolkit.loaded.size(), 2u);
  EXPECT_FALSE(toolkit.timer);
  view.load("https://t.example/track?state=success");
  EXPECT_EQ(toolkit.loaded.back(), "https://t.example/track?state=success");
}

}  // namespace
}  // namespace tessel::shell
