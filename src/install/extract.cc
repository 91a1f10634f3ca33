#include "install/extract.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "log/log.h"
#include "platform/executable.h"
#include "platform/process.h"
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

std::vector<std::string> extract_args(const std::filesystem::path& archive,
                                      std::string output_dir) {
  return {"x", "-y", archive.string(), "-o" + std::move(output_dir)};
}

// One 7-Zip run; `target` is the log target of the caller's module.
Result<void> run_seven_zip(const SevenZip& seven_zip, std::vector<std::string> args,
                           std::string_view target) {
  auto output = run_process({.program = seven_zip.program->string(), .args = std::move(args)},
                            seven_zip.children);
  if (!output) {
    log::info(target, "{}", output.message());
    return make_error(std::string(kExecFailed));
  }
  log::info(target, "command exit status {}", format_exit_code(output->exit_code));
  // Without an exit code 7-Zip was ended by a signal; that counts as a finished run.
  if (output->exit_code.value_or(0) != 0) {
    log::info(target, "7z output: {}", output->out);
    return make_error(std::string(kExecFailed) + ", error code " +
                      format_exit_code(output->exit_code));
  }
  return {};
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
  return run_seven_zip(seven_zip, extract_args(archive, destination.string()), log::kUtil);
}

Result<void> extract_installer_archive(const SevenZip& seven_zip,
                                       const std::filesystem::path& archive,
                                       const std::filesystem::path& applications_dir) {
  if (!seven_zip.program) {
    log::error(log::kMain, "Failed to run installer");
    return make_error(std::string(kNoProgram));
  }
  std::string output_dir = applications_dir.string();
  if (!output_dir.ends_with('/')) output_dir += '/';
  auto args = extract_args(archive, std::move(output_dir));
  log::info(log::kMain, "run installer: {}", quoted_list(args));
  auto outcome = run_seven_zip(seven_zip, std::move(args), log::kMain);
  if (!outcome) log::error(log::kMain, "Failed to run installer");
  return outcome;
}

}  // namespace tessel::install
