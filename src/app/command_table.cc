#include "app/command_table.h"

#include <optional>

namespace tessel::app {
namespace {

// Decodes the arguments in key order; the first missing or non-string one rejects the call.
std::optional<std::string> decode_args(const CommandSpec& command, const nlohmann::json& args,
                                       CommandArgs& out) {
  for (const auto& key : command.arg_keys) {
    auto it = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || it == args.end()) {
      return "invalid args `" + key + "` for command `" + command.name + "`: missing required key";
    }
    if (!it->is_string()) {
      return "invalid args `" + key + "` for command `" + command.name +
             "`: expected a string, got " + std::string(it->type_name());
    }
    out.push_back(it->get<std::string>());
  }
  return std::nullopt;
}

}  // namespace

void CommandTable::dispatch(std::string_view name, const nlohmann::json& args,
                            std::unique_ptr<shell::CommandReply> reply) const {
  for (const auto& command : commands_) {
    if (command.name != name) continue;
    CommandArgs decoded;
    if (auto rejection = decode_args(command, args, decoded)) {
      reply->reject(*rejection);
      return;
    }
    if (command.runs_on == RunsOn::main_thread) {
      command.run(decoded, std::move(reply));
      return;
    }
    tasks_.spawn(command.name,
                 [run = command.run, decoded = std::move(decoded),
                  reply = std::move(reply)]() mutable { run(decoded, std::move(reply)); });
    return;
  }
  reply->reject("command " + std::string(name) + " not found");
}

}  // namespace tessel::app
