// A test host: the real start-up, window shell and bridge on a small test page, with an
// installation that only emits an event from its worker thread.
#include <cstdlib>
#include <thread>

#include "app/startup.h"
#include "shell/assets.h"

tessel::shell::AssetTable gui_test_assets();

namespace {

tessel::Result<void> emit_from_worker(const tessel::install::AppInfo&,
                                      const tessel::install::SendState& send_state) {
  send_state({.state = tessel::install::InstallState::downloading,
              .role = "engine",
              .progress = 12.5,
              .total_bytes = 600});
  return tessel::make_error("it's \"only\" a test");
}

}  // namespace

int main(int argc, char** argv) {
  tessel::app::InstallerParts parts{.assets = gui_test_assets(), .run_install = emit_from_worker};
  // A test server whose pages the main view may show, to prove they get no bridge.
  if (const char* origin = std::getenv("TESSEL_TEST_NAVIGABLE_ORIGIN")) {
    parts.extra_navigable_origins.push_back(origin);
  }
  return tessel::app::run_installer(argc, argv, std::move(parts));
}
