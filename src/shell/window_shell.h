// WindowShell: the platform's window shell as start-up drives it, built by the one
// create_window_shell of the platform (GTK on Linux, Cocoa on macOS). Construct, run() and
// destroy on the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.h"
#include "shell/shell.h"
#include "util/result.h"

namespace tessel::shell {

struct ShellConfig {
  std::string title;
  int width = 586;
  int height = 380;
  AssetTable assets;
  std::string entry_path = "/index.html";
  std::string tracer_path = "/trace.html";
  // Where the tracking view may keep its cookies and storage, locked (a `.lock` file beside it)
  // so that one installer at a time uses it; a second installer, or an empty path, keeps
  // nothing. (The macOS shell keeps them in memory for the run, and creates nothing here.)
  std::filesystem::path tracker_data_dir;
  // Origins besides the page's own that the main view may show (test hosts only): such
  // documents still get no bridge.
  std::vector<std::string> extra_navigable_origins;
};

// Receives every command call of the page, on the main thread.
using CommandHandler = std::function<void(std::string_view name, const nlohmann::json& args,
                                          std::unique_ptr<CommandReply> reply)>;

class WindowShell : public Shell {
 public:
  virtual void set_command_handler(CommandHandler handler) = 0;

  // Creates both windows and runs the event loop until the main window has closed other than
  // through close_main_window().
  virtual Result<void> run() = 0;

  // Ends the process with `status` once the log is flushed, the way the platform ends an
  // application. Any thread; never returns.
  [[noreturn]] virtual void end_process(int status) = 0;
};

// Opens the platform's window system. The error names what the window shell could not do.
Result<std::unique_ptr<WindowShell>> create_window_shell(ShellConfig config);

// Flushes the log and standard output and ends the process at once, without running static
// destructors under threads that may still use them.
[[noreturn]] void end_process_now(int status);

}  // namespace tessel::shell
