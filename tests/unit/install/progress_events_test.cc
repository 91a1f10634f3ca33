/*
 * Pins the exact JSON text sent for an installation state. Missing values and numbers JSON cannot
 * express both become null, while zero stays a number.
 */
#include "install/progress_events.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessel::install {
namespace {

TEST(InstallStatePayload, KeepsKeyOrderAndSendsMissingOrNonFiniteValuesAsNull) {
  struct Case {
    InstallState state;
    std::optional<std::string> role;
    std::optional<double> progress;
    std::optional<std::uint64_t> total;
    std::string wire;
  };
  // JSON has no spelling for NaN or infinity, so both must arrive as null.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The largest total keeps all its 20 digits, which a detour through a double would lose.
  const Case cases[] = {
      {InstallState::parsing,
       {},
       {},
       {},
       R"({"state":"Parsing","role":null,"progress":null,"total_bytes":null})"},
      {InstallState::downloading,
       {},
       37.5,
       1048576,
       R"({"state":"Downloading","role":null,"progress":37.5,"total_bytes":1048576})"},
      {InstallState::downloading,
       {},
       nan,
       0,
       R"({"state":"Downloading","role":null,"progress":null,"total_bytes":0})"},
      {InstallState::installing, "engine", inf, 18446744073709551615u,
       R"({"state":"Installing","role":"engine","progress":null,"total_bytes":18446744073709551615})"},
  };
  for (const auto& c : cases) {
    // Comparing the dumped text rather than parsed values is what pins the key order.
    EXPECT_EQ(
        to_json({.state = c.state, .role = c.role, .progress = c.progress, .total_bytes = c.total})
            .dump(),
        c.wire);
  }
}

}  // namespace
}  // namespace tessel::install
