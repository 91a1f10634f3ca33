/*
 * Opens missing standard streams, then runs the installer with its page assets.
 */
#include "app/startup.h"
#include "platform/standard_streams.h"
#include "shell/page_assets.h"

int main(int argc, char** argv) {
  tessel::platform::open_missing_standard_streams();
  return tessel::app::run_installer(argc, argv, {page_assets()});
}
