#include "install/progress_events.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/fake_shell.h"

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
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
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
    EXPECT_EQ(install_state_payload(c.state, c.role, c.progress, c.total).dump(), c.wire);
  }
}

TEST(UpdateInstallState, EmitsInstallStateChanged) {
  testing::FakeShell shell;
  update_install_state(shell, InstallState::installing, "installer", std::nullopt, std::nullopt);
  auto events = shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "install_state_changed");
  EXPECT_EQ(events[0].second.dump(),
            R"({"state":"Installing","role":"installer","progress":null,"total_bytes":null})");
}

}  // namespace
}  // namespace tessel::install
