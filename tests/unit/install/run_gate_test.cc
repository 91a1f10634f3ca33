/*
 * Pins how a blocking wait ends: opening the gate returns true, while cancelling it or stopping
 * the run returns false.
 */
#include "install/run_gate.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/stop_later.h"

namespace tessel::install {
namespace {

TEST(RunGate, AWaitEndsWhenTheGateOpensIsCancelledOrTheRunStops) {
  RunGate opened;
  std::thread opener([&] { opened.open(); });
  EXPECT_TRUE(opened.wait({}));
  opener.join();

  RunGate cancelled;
  std::thread canceller([&] { cancelled.cancel(); });
  EXPECT_FALSE(cancelled.wait({}));
  canceller.join();
  EXPECT_TRUE(cancelled.cancelled().stop_requested());

  RunGate held;
  testing::StopLater stop;
  EXPECT_FALSE(held.wait(stop.token()));
  EXPECT_LT(stop.since_request(), testing::kStopArrives);
  // A stopped run ends just this wait; the gate itself does not become cancelled.
  EXPECT_FALSE(held.cancelled().stop_requested());
}

}  // namespace
}  // namespace tessel::install
