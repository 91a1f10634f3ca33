// A test host: the real start-up, window shell and bridge on a small test page, with an
// installation that only emits an event from its worker thread.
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
  return tessel::app::run_installer(argc, argv, {gui_test_assets(), emit_from_worker});
}
