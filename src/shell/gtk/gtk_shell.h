// GtkShell: the window shell on GTK 3 and WebKitGTK. It owns the main window with the page,
// the hidden tracking window and the event loop. Construct, run() and destroy on the main
// thread; emit(), close_main_window() and dispatch() may be called from any thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/assets.h"
#include "shell/bridge_message.h"
#include "shell/shell.h"
#include "util/result.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

namespace tessel::shell {

struct ShellConfig {
  std::string title;
  int width = 586;
  int height = 380;
  AssetTable assets;
  std::string entry_path = "/index.html";
  std::string tracer_path = "/trace.html";
  // Where the tracking view keeps its cookies and storage; nothing is kept when empty.
  std::filesystem::path tracker_data_dir;
  // Origins besides the page's own that the main view may show (test hosts only): such
  // documents still get no bridge.
  std::vector<std::string> extra_navigable_origins;
};

// Receives every command call of the page, on the main thread.
using CommandHandler = std::function<void(std::string_view name, const nlohmann::json& args,
                                          std::unique_ptr<CommandReply> reply)>;

class GtkShell final : public Shell {
 public:
  // Opens the display. The error names what the window shell could not do.
  static Result<std::unique_ptr<GtkShell>> create(ShellConfig config);
  ~GtkShell() override;

  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }

  // Creates both windows and runs the event loop until the main window has closed other than
  // through close_main_window().
  Result<void> run();

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void load_tracer_url(const std::string& url) override;
  void close_main_window() override;
  bool page_available() const override { return page_available_.load(); }

  // Runs `task` on the main thread: at once when called there, else from the event loop.
  void dispatch(std::function<void()> task);

  // For the window-shell internals (signal handlers).
  struct Internals;

 private:
  explicit GtkShell(ShellConfig config);
  Result<void> create_main_window();
  Result<void> create_tracer_window();
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void on_window_message(const WindowMessage& message);
  void on_web_process_terminated(int reason);

  ShellConfig config_;
  CommandHandler command_handler_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebContext* tracker_context_ = nullptr;
  std::string bridge_token_;
  GtkWidget* main_window_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  GtkWidget* tracer_window_ = nullptr;
  WebKitWebView* tracer_view_ = nullptr;
  std::thread::id main_thread_ = std::this_thread::get_id();
  bool intercept_close_ = false;
  bool closing_ = false;
  bool reloaded_after_crash_ = false;
  std::atomic<bool> quitting_{false};
  std::atomic<bool> page_available_{true};
};

}  // namespace tessel::shell
