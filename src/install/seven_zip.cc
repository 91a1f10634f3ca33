#include "install/seven_zip.h"

#include <fmt/format.h>

#include <string_view>

#include "log/log.h"
#include "platform/disk_space.h"
#include "platform/executable.h"
#include "util/ascii.h"
#include "util/os_error.h"

namespace tessel::install {
namespace {

using platform::format_exit_code;
using platform::run_process;

constexpr std::string_view kExecFailed = "exec 7z error";
constexpr std::size_t kErrorTailLines = 10;

// The last few lines of 7-Zip's error output, on one line.
std::string error_tail(std::string_view err) {
  std::vector<std::string_view> lines;
  while (!err.empty()) {
    auto end = err.find('\n');
    auto line = err.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    err.remove_prefix(end == std::string_view::npos ? err.size() : end + 1);
  }
  std::string tail;
  auto first = lines.size() > kErrorTailLines ? lines.size() - kErrorTailLines : 0;
  for (auto i = first; i < lines.size(); ++i) {
    if (!tail.empty()) tail += " | ";
    tail += lines[i];
  }
  return tail;
}

// 7-Zip names a full disk by its error number, or by the system's text for it.
bool ran_out_of_space(std::string_view output) {
  return output.find("errno=28") != std::string_view::npos ||
         output.find("No space left on device") != std::string_view::npos;
}

// 7-Zip's own account of a failure: from its first line that says ERROR to the end ("System
// ERROR:" comes with the system's words on the line after it), else its last line.
std::string seven_zip_error_line(std::string_view err) {
  std::string said;
  std::string_view last;
  while (!err.empty()) {
    auto end = err.find('\n');
    auto line = util::trim(err.substr(0, end));
    err.remove_prefix(end == std::string_view::npos ? err.size() : end + 1);
    if (line.empty()) continue;
    if (said.empty() && line.find("ERROR") == std::string_view::npos) {
      last = line;
      continue;
    }
    if (!said.empty()) said += ' ';
    said += line;
  }
  return said.empty() ? std::string(last) : said;
}

}  // namespace

Result<platform::ProcessOutput> run_seven_zip(const SevenZip& seven_zip,
                                              std::vector<std::string> args,
                                              const std::filesystem::path& working_dir,
                                              std::string_view target) {
  if (!seven_zip.program) return make_error(std::string(kNoSevenZip));
  std::error_code ec;
  std::filesystem::create_directories(working_dir, ec);
  if (ec) return util::fs_error("", ec);
  auto output = run_process({.program = seven_zip.program->string(),
                             .args = std::move(args),
                             .working_dir = working_dir.string()},
                            seven_zip.children, seven_zip.stop);
  if (!output) {
    log::info(target, "{}", output.message());
    return make_error(std::string(kExecFailed));
  }
  log::info(target, "command exit status {}", format_exit_code(output->exit_code));
  if (output->exit_code == 0) return std::move(*output);
  log::info(target, "7z output: {}", output->out);
  if (auto tail = error_tail(output->err); !tail.empty()) {
    log::info(target, "7z error output: {}", tail);
  }
  // The page is told the summary; the log and a script also get 7-Zip's own line.
  auto line = seven_zip_error_line(output->err);
  auto with_line = [&line](const std::string& summary) {
    return line.empty() ? summary : fmt::format("{}: {}", summary, line);
  };
  if (output->signal) {
    auto summary =
        std::string(kExecFailed) + ", ended by signal " + std::to_string(*output->signal);
    return make_error(summary, with_line(summary));
  }
  auto summary = std::string(kExecFailed) + ", error code " + format_exit_code(output->exit_code);
  if (ran_out_of_space(output->out) || ran_out_of_space(output->err)) {
    auto full = "no space left on " + platform::mount_point(working_dir).string() +
                ": the file system is full";
    auto detail = fmt::format("{}: {}", summary, full);
    if (!line.empty()) detail += " (" + line + ")";
    log::info(target, "{}", detail);
    return Error{full, detail, ErrorKind::machine};
  }
  auto detail = with_line(summary);
  log::info(target, "{}", detail);
  return make_error(summary, detail);
}

SevenZip shipped_seven_zip(platform::ChildProcesses& children) {
  auto dir = platform::executable_dir();
  if (!dir) return {.program = std::nullopt, .children = children};
  return {.program = *dir / "7z", .children = children};
}

// 7-Zip runs inside the destination instead of being told it with `-o`, which would read a `*`
// in the folder's name as the archive's name. `-spd` keeps `*` and `?` in names literal, in list
// files too, and `--` ends the switches, so a name starting with `-` or `@` (a list file) is still
// just the archive's name.
std::vector<std::string> extract_args(const std::filesystem::path& archive,
                                      const std::filesystem::path& skipped_list) {
  std::vector<std::string> args = {"x", "-y", "-spd"};
  if (!skipped_list.empty()) {
    args.push_back("-scsUTF-8");
    args.push_back("-x@" + std::filesystem::absolute(skipped_list).string());
  }
  args.push_back("--");
  args.push_back(std::filesystem::absolute(archive).string());
  return args;
}

// Names listed as UTF-8 whatever the installer's locale.
std::vector<std::string> list_args(const std::filesystem::path& archive) {
  return {
      "l", "-slt", "-ba", "-spd", "-sccUTF-8", "--", std::filesystem::absolute(archive).string()};
}

std::vector<std::string> read_args(const std::filesystem::path& archive,
                                   const std::filesystem::path& read_list) {
  return {"x",
          "-so",
          "-spd",
          "-scsUTF-8",
          "-i@" + std::filesystem::absolute(read_list).string(),
          "--",
          std::filesystem::absolute(archive).string()};
}

}  // namespace tessel::install
