// The `install` command: one installation at a time, its result reported as `install_finished`.
#pragma once

#include <atomic>

#include "app/app_context.h"
#include "app/command_table.h"

namespace tessel::app {

// True from the moment an `install` is accepted until its `install_finished` has been emitted.
inline std::atomic<bool> RUNNING_INSTALL{false};  // NOLINT: process-wide by design

CommandSpec install_command_spec(AppContext& context);

// Sends each state as `install_state_changed` to the pages of every window.
install::SendState state_sender(shell::Shell& shell);

// Sends the error report when the configuration fetch has left an address, never waiting for
// the fetch: a cell locked elsewhere at this instant means no report. Fails, saying why, when
// nothing was sent.
Result<void> report_failure(const report::ReportSettings& settings, const AppInfo& info,
                            report::ReportAddressCell& cell);

// Runs one accepted installation to its end and emits `install_finished`; gives its outcome.
Result<void> run_install_command(AppContext& context, AppInfo info);

}  // namespace tessel::app
