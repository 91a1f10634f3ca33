#include "shell/tracking_loads.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tessel::shell
