// CommandTable: the page's commands by exact name, with their argument keys in decoding order
// and the thread they run on. dispatch() is called on the main thread for every page call and
// settles each call exactly once (or hands the reply to the command, which then owns it).
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/task_runtime.h"
#include "shell/shell.h"

namespace tessel::app {

// String arguments in the order the command lists its keys.
using CommandArgs = std::vector<std::string>;

enum class RunsOn { main_thread, task };

struct CommandSpec {
  std::string name;
  std::vector<std::string> arg_keys;
  RunsOn runs_on = RunsOn::main_thread;
  std::function<void(const CommandArgs&, std::unique_ptr<shell::CommandReply>)> run;
  // Arguments that name a folder or file of their own: each must be one plain entry name, not
  // starting with '-', or the call is rejected before the command runs.
  std::vector<std::string> folder_name_keys = {};
};

class CommandTable {
 public:
  CommandTable(std::vector<CommandSpec> commands, runtime::TaskRuntime& tasks)
      : commands_(std::move(commands)), tasks_(tasks) {}

  void dispatch(std::string_view name, const nlohmann::json& args,
                std::unique_ptr<shell::CommandReply> reply) const;

 private:
  std::vector<CommandSpec> commands_;
  runtime::TaskRuntime& tasks_;
};

}  // namespace tessel::app
