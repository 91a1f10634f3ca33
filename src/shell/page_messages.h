// What every window shell does with one message the page's bridge posts: check where it came
// from, pass a command call to the handler, or let the main window's state answer a window
// request. Main thread.
#pragma once

#include <memory>
#include <string_view>

#include "shell/main_window_state.h"
#include "shell/window_shell.h"

namespace tessel::shell {

// Reads `text`, posted while the main frame showed `document_url` (empty when a frame other than
// the main frame posted it), and settles `reply` unless a command handler takes it over. Returns
// what the shell must do to its main window.
MainWindowState::WindowAction receive_page_message(std::string_view text,
                                                   std::string_view document_url,
                                                   std::string_view token, MainWindowState& state,
                                                   const CommandHandler& handler,
                                                   std::unique_ptr<CommandReply> reply);

}  // namespace tessel::shell
