/*
 * Holds the handlers behind the page's commands and the table entries that bind them to the
 * context. make_commands pairs each name with its argument keys, thread and handler; handlers read
 * their arguments by position, relying on the table to have checked them first. Each handler
 * settles its reply itself, except the one that ends the process. The shutdown sequence is also
 * called directly by the install command.
 */
#include "app/commands.h"

#include <thread>

#include "app/install_command.h"
#include "install/app_data.h"
#include "install/records.h"
#include "log/log.h"
#include "platform/held_signals.h"
#include "util/redact.h"

namespace tessel::app {
namespace {

using shell::CommandReply;
using Reply = std::unique_ptr<CommandReply>;

// TRACE_URL when it is set and valid UTF-8, else empty.
std::string trace_url_from_env(const platform::Env& env) {
  auto value = env.get("TRACE_URL").value_or("");
  // dump() throws on a string that is not valid UTF-8, so a trial run is the check. Without it the
  // dump in init_result would throw instead.
  try {
    (void)nlohmann::json(value).dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
  return value;
}

void run_init(AppContext& context, Reply reply) {
  auto url = trace_url_from_env(context.env);
  log::info(log::kMain, "start init installer app, {}", util::redact_url(url));
  reply->resolve(init_result(context.env));
}

void run_log(const CommandArgs& args, Reply reply) {
  // args[0] exists because the command lists one key and a call without it is rejected earlier.
  // The page's text is passed as an argument, not as the format, so braces in it are harmless.
  log::info(log::kMain, "{}", args[0]);
  reply->resolve(nullptr);
}

void run_post_state_to_tracer(AppContext& context, const CommandArgs& args, Reply reply) {
  log::info(log::kMain, "postStateToTracker {}", util::redact_url(args[0]));
  context.shell.load_tracer_url(args[0]);
  reply->resolve(nullptr);
}

void run_write_extra_app_info(AppContext& context, const CommandArgs& args, Reply reply) {
  const auto& name = args[0];
  const auto& info = args[1];
  // An empty info writes nothing, yet the call still resolves.
  if (!info.empty()) {
    log::info(log::kMain, "write_extra_app_info {}", info);
    // Bookkeeping: a record that cannot be written does not fail the command.
    if (auto folder = install::get_appdata_dir(context.env, name)) {
      (void)install::write_app_extra_info(*folder, info);
    }
  }
  reply->resolve(nullptr);
}

void run_quit_app(AppContext& context, Reply reply) {
  // The process ends here, so the reply is never settled.
  quit_installer(context);
  (void)reply;
}

}  // namespace

// The order matters: the window closes before the delay, children end after it, and the log is
// flushed last because exit_process does not return in production. The delay blocks the calling
// thread.
void quit_installer(AppContext& context) {
  log::info(log::kMain, "quit app");
  context.shell.close_main_window();
  std::this_thread::sleep_for(context.quit_delay);
  context.children.terminate_all();
  // A commit in progress ends, or is undone, before the process does.
  platform::wait_for_held_signals();
  log::flush();
  context.exit_process(0);
}

std::string init_result(const platform::Env& env) {
  // The doubled inner braces make traceURL a member of an object; single ones would give a
  // two-element array. With no usable TRACE_URL the result is {"env":{"traceURL":""}}.
  nlohmann::ordered_json result = {{"env", {{"traceURL", trace_url_from_env(env)}}}};
  return result.dump();
}

std::vector<CommandSpec> make_commands(AppContext& context) {
  std::vector<CommandSpec> commands;
  commands.push_back({"init", {}, RunsOn::main_thread, [&context](const CommandArgs&, Reply reply) {
                        run_init(context, std::move(reply));
                      }});
  commands.push_back({"log", {"message"}, RunsOn::main_thread, run_log});
  commands.push_back(install_command_spec(context));
  // Runs as a task because quit_installer sleeps for quit_delay, 1500 ms by default, which would
  // hold up the main thread.
  commands.push_back({"quit_app", {}, RunsOn::task, [&context](const CommandArgs&, Reply reply) {
                        run_quit_app(context, std::move(reply));
                      }});
  commands.push_back({"post_state_to_tracer",
                      {"url"},
                      RunsOn::main_thread,
                      [&context](const CommandArgs& args, Reply reply) {
                        run_post_state_to_tracer(context, args, std::move(reply));
                      }});
  // The name selects a data folder, so it must pass the folder name check; info is free text and
  // does not.
  commands.push_back({"write_extra_app_info",
                      {"name", "info"},
                      RunsOn::main_thread,
                      [&context](const CommandArgs& args, Reply reply) {
                        run_write_extra_app_info(context, args, std::move(reply));
                      },
                      {"name"}});
  return commands;
}

}  // namespace tessel::app
