#include "install/extract.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "log/log.h"
#include "platform/disk_space.h"
#include "platform/executable.h"
#include "platform/process.h"
#include "util/ascii.h"
#include "util/os_error.h"
#include "util/quoted.h"
#include "util/unique_fd.h"

namespace tessel::install {
namespace {

using platform::format_exit_code;
using platform::run_process;
using util::quoted_list;
using util::UniqueFd;

constexpr std::string_view kNoProgram = "failed to create `7z` binary command";
constexpr std::string_view kExecFailed = "exec 7z error";
constexpr std::size_t kErrorTailLines = 10;

using Signature = std::array<unsigned char, 4>;
constexpr Signature kSevenZipSignature = {0x37, 0x7A, 0xBC, 0xAF};
constexpr Signature kZipSignature = {0x50, 0x4B, 0x03, 0x04};

// Reads exactly the first four bytes.
Result<Signature> read_signature(int fd) {
  Signature bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::errno_error(errno);
    if (n == 0) return make_error("failed to fill whole buffer");
    filled += static_cast<std::size_t>(n);
  }
  return bytes;
}

// 7-Zip runs inside the destination instead of being told it with `-o`, which would read a `*`
// in the folder's name as the archive's name. `-spd` keeps `*` and `?` in the archive's name
// literal, and `--` ends the switches, so a name starting with `-` or `@` (a list file) is still
// just the archive's name.
std::vector<std::string> extract_args(const std::filesystem::path& archive) {
  return {"x", "-y", "-spd", "--", std::filesystem::absolute(archive).string()};
}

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

// One 7-Zip run; `target` is the log target of the caller's module. Anything but exit code 0
// fails: a run ended by a signal has left the destination half written too.
Result<void> run_seven_zip(const SevenZip& seven_zip, std::vector<std::string> args,
                           const std::filesystem::path& destination, std::string_view target) {
  std::error_code ec;
  std::filesystem::create_directories(destination, ec);
  if (ec) return make_error(ec.message());
  auto output = run_process({.program = seven_zip.program->string(),
                             .args = std::move(args),
                             .working_dir = destination.string()},
                            seven_zip.children, seven_zip.stop);
  if (!output) {
    log::info(target, "{}", output.message());
    return make_error(std::string(kExecFailed));
  }
  log::info(target, "command exit status {}", format_exit_code(output->exit_code));
  if (output->exit_code == 0) return {};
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
    auto full = "no space left on " + platform::mount_point(destination).string() +
                ": the file system is full";
    auto detail = fmt::format("{}: {}", summary, full);
    if (!line.empty()) detail += " (" + line + ")";
    log::info(target, "{}", detail);
    return make_error(full, detail);
  }
  auto detail = with_line(summary);
  log::info(target, "{}", detail);
  return make_error(summary, detail);
}

}  // namespace

SevenZip shipped_seven_zip(platform::ChildProcesses& children) {
  auto dir = platform::executable_dir();
  if (!dir) return {.program = std::nullopt, .children = children};
  return {.program = *dir / "7z", .children = children};
}

Result<void> extract_with_progress(const SevenZip& seven_zip, const std::filesystem::path& archive,
                                   const std::filesystem::path& destination) {
  // Held open until 7-Zip has finished with the archive.
  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return util::errno_error(errno);
  auto signature = read_signature(fd.get());
  if (!signature) return signature.error();
  if (*signature != kSevenZipSignature && *signature != kZipSignature) {
    return make_error("Unknown file format.");
  }
  return extract_7z_with_progress(seven_zip, archive, destination);
}

Result<void> extract_7z_with_progress(const SevenZip& seven_zip,
                                      const std::filesystem::path& archive,
                                      const std::filesystem::path& destination) {
  if (!seven_zip.program) return make_error(std::string(kNoProgram));
  return run_seven_zip(seven_zip, extract_args(archive), destination, log::kUtil);
}

Result<void> extract_installer_archive(const SevenZip& seven_zip,
                                       const std::filesystem::path& archive,
                                       const std::filesystem::path& destination) {
  if (!seven_zip.program) {
    log::error(log::kMain, "Failed to run installer");
    return make_error(std::string(kNoProgram));
  }
  auto args = extract_args(archive);
  log::info(log::kMain, "run installer: {} in {}", quoted_list(args),
            util::quoted(destination.string()));
  auto outcome = run_seven_zip(seven_zip, std::move(args), destination, log::kMain);
  if (!outcome) log::error(log::kMain, "Failed to run installer");
  return outcome;
}

}  // namespace tessel::install
