// The `install` command: one installation at a time, its result reported as `install_finished`.
#pragma once

#include <atomic>

#include "app/app_context.h"
#include "app/command_table.h"

namespace tessel::app {

// True from the moment an `install` is accepted until its `install_finished` has been emitted.
inline std::atomic<bool> RUNNING_INSTALL{false};  // NOLINT: process-wide by design

CommandSpec install_command_spec(AppContext& context);

// Runs one accepted installation to its end and emits `install_finished`.
void run_install_command(AppContext& context, AppInfo info);

}  // namespace tessel::app
