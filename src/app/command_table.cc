/*
 * Turns a page call, a command name plus JSON arguments, into a run of the matching handler.
 * dispatch decodes the arguments into a list ordered as the command's keys, checks those that must
 * be folder names, then runs the handler in place or hands it to the task runtime. Both checks
 * return the rejection text, or nullopt to go on, so a handler sees arguments that passed both.
 */
#include "app/command_table.h"

#include <algorithm>
#include <optional>

#include "util/path_component.h"
#include "util/quoted.h"

namespace tessel::app {
namespace {

// Decodes the arguments in key order; the first missing or non-string one rejects the call.
std::optional<std::string> decode_args(const CommandSpec& command, const nlohmann::json& args,
                                       CommandArgs& out) {
  for (const auto& key : command.arg_keys) {
    // A payload that is not an object, such as null or an array, counts as having no keys, so a
    // command that lists no keys accepts it.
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

// A value from the page that is joined to a folder must stay inside it, and must never read as
// a switch to a program that gets the path.
bool is_folder_name(std::string_view value) {
  return util::is_path_component(value) && !value.starts_with('-');
}

std::optional<std::string> check_folder_names(const CommandSpec& command,
                                              const CommandArgs& decoded) {
  for (const auto& key : command.folder_name_keys) {
    // `decoded` follows arg_keys, so a key's position there is its index here: for {"name",
    // "info"}, "name" gives 0. A key that arg_keys lacks gives arg_keys.size(), which the bound
    // check below skips.
    auto index =
        static_cast<std::size_t>(std::find(command.arg_keys.begin(), command.arg_keys.end(), key) -
                                 command.arg_keys.begin());
    if (index < decoded.size() && !is_folder_name(decoded[index])) {
      return "invalid args `" + key + "` for command `" + command.name +
             "`: expected a single folder name, got " + util::quoted(decoded[index]);
    }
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
    if (auto rejection = check_folder_names(command, decoded)) {
      reply->reject(*rejection);
      return;
    }
    if (command.runs_on == RunsOn::main_thread) {
      command.run(decoded, std::move(reply));
      return;
    }
    // The task gets its own copy of `run` and owns the arguments and the reply, since dispatch may
    // have returned before it starts.
    tasks_.spawn(command.name,
                 [run = command.run, decoded = std::move(decoded),
                  reply = std::move(reply)]() mutable { run(decoded, std::move(reply)); });
    return;
  }
  reply->reject("command " + std::string(name) + " not found");
}

}  // namespace tessel::app
