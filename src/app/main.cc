#include "app/startup.h"
#include "shell/page_assets.h"

namespace {

// Until the install pipeline is part of the build, an installation ends with this error.
tessel::Result<void> install_unavailable(const tessel::app::AppInfo&, tessel::shell::Shell&) {
  return tessel::make_error("this build cannot install yet");
}

}  // namespace

int main(int argc, char** argv) {
  return tessel::app::run_installer(argc, argv, {page_assets(), install_unavailable});
}
