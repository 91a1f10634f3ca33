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

std::string osascript_command(std::string_view program, std::span<const std::string> args) {
  std::string line(program);
  for (const auto& arg : args) line += " " + shell_double_quoted(arg);
  std::string script =
      "do shell script \"" + applescript_escaped(line) + "\" with administrator privileges";
  return "osascript -e " + shell_single_quoted(script);
}

Command osascript_sh_command(std::string_view program, std::span<const std::string> args) {
  return {.program = "/bin/sh", .args = {"-c", osascript_command(program, args)}};
}

Command pkexec_command(std::string_view program, std::span<const std::string> args) {
  Command command{.program = "pkexec", .args = {std::string(program)}};
  command.args.insert(command.args.end(), args.begin(), args.end());
  return command;
}

Result<std::string> run_privileged(const Command& command, ChildProcesses& children) {
  auto output = run_process(command, children);
  if (!output) return make_error("Failed to execute command: " + output.message());
  if (output->exit_code == 0) return util::decode_utf8_lossy(output->out);
  return make_error(util::decode_utf8_lossy(output->err));
}

}  // namespace tessel::platform
