// Opens an installed application the way the desktop does (macOS `open`, Linux `xdg-open`).
#pragma once

#include <filesystem>

namespace tessel::platform {

// Starts the opener and does not wait for it: it outlives the installer, which quits right
// after (see start_detached). An opener that cannot start is logged, not reported.
void open_application(const std::filesystem::path& app);

}  // namespace tessel::platform
