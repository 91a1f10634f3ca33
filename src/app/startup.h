// The process entry: log facility, window shell, page commands, event loop.
#pragma once

namespace tessel::app {

int run_installer(int argc, char** argv);

}  // namespace tessel::app
