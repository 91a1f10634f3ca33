// The page's command table: names, argument keys, threads and handlers.
#pragma once

#include <vector>

#include "app/app_context.h"
#include "app/command_table.h"

namespace tessel::app {

// The `init` result: the compact JSON text {"env":{"traceURL":...}}.
std::string init_result(const platform::Env& env);

// What `quit_app` does: closes the main window, lets the tracking window finish loading for a
// moment, ends the child processes and the process with status 0.
void quit_installer(AppContext& context);

// `context` must outlive every command it serves.
std::vector<CommandSpec> make_commands(AppContext& context);

}  // namespace tessel::app
