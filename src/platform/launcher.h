// Opens an installed application the way the desktop does (macOS `open`, Linux `xdg-open`).
#pragma once

#include <filesystem>

#include "platform/child_processes.h"

namespace tessel::platform {

// Waits for the opener to end; whether it started and how it ended are not reported.
void open_application(const std::filesystem::path& app, ChildProcesses& children);

}  // namespace tessel::platform
