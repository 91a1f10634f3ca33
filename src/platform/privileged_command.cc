#include "platform/privileged_command.h"

#include "util/utf8.h"

namespace tessel::platform {
namespace {

// Inside double quotes the shell still treats \ " $ and ` specially; escaping those four keeps
// the word literal.
std::string shell_double_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// An AppleScript string literal ends at an unescaped quote; backslash starts an escape.
std::string applescript_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Nothing inside single quotes is special to the shell except the closing quote itself.
std::string shell_single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace

std::filesystem::path replaced_copy_path(const std::filesystem::path& app) {
  auto path = app;
  path += kReplacedSuffix;
  return path;
}

std::string osascript_command(std::string_view osascript, std::string_view program,
                              std::span<const std::string> args) {
  std::string line(program);
  for (const auto& arg : args) line += " " + shell_double_quoted(arg);
  std::string script =
      "do shell script \"" + applescript_escaped(line) + "\" with administrator privileges";
  return std::string(osascript) + " -e " + shell_single_quoted(script);
}

Command osascript_sh_command(const PrivilegedPrograms& programs, std::string_view program,
                             std::span<const std::string> args) {
  return {.program = programs.shell,
          .args = {"-c", osascript_command(programs.prompt, program, args)}};
}

Command pkexec_command(std::string_view pkexec, std::string_view program,
                       std::span<const std::string> args) {
  Command command{.program = std::string(pkexec), .args = {std::string(program)}};
  command.args.insert(command.args.end(), args.begin(), args.end());
  return command;
}

Command remove_tree_command(const PrivilegedPrograms& programs, const std::filesystem::path& path) {
  return {.program = programs.rm, .args = {"-rf", path.string()}};
}

Command shell_swap_command(const PrivilegedPrograms& programs, const std::filesystem::path& app,
                           const std::filesystem::path& staged) {
  // The script is fixed text; the paths arrive as its arguments and are never parsed as code. A
  // leftover at the replaced copy's name goes first (mv would move the application into it); a
  // missing application is no error.
  static constexpr std::string_view kScript =
      R"(app=$1 staged=$2 replaced=$3 mv=$4 rm=$5; )"
      R"([ -e "$staged" ] && "$rm" -rf "$replaced" && )"
      R"({ { [ ! -e "$app" ] && [ ! -L "$app" ]; } || "$mv" "$app" "$replaced"; } && )"
      R"({ "$mv" "$staged" "$app" || { [ ! -e "$replaced" ] || "$mv" "$replaced" "$app"; exit 1; }; } && )"
      R"({ "$rm" -rf "$replaced"; exit 0; })";
  return {.program = programs.shell,
          .args = {"-c", std::string(kScript), "sh", app.string(), staged.string(),
                   replaced_copy_path(app).string(), programs.mv, programs.rm}};
}

Result<std::string> run_privileged(const Command& command, ChildProcesses& children) {
  auto output = run_process(command, children);
  if (!output) return make_error("Failed to execute command: " + output.message());
  if (output->exit_code == 0) return util::decode_utf8_lossy(output->out);
  return make_error(util::decode_utf8_lossy(output->err));
}

}  // namespace tessel::platform
