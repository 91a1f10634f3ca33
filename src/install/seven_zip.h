// The 7-Zip program shipped beside the installer, and its runs: listing an archive, unpacking
// it, and reading entries' bytes. Every run is synchronous: the calling thread waits until 7-Zip
// has ended, without a time limit. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_processes.h"
#include "platform/process.h"
#include "runtime/stop.h"
#include "util/result.h"

namespace tessel::install {

// Which 7-Zip to run, the registry its runs join so quitting the installer ends them, and the
// stop of the run they belong to, which kills a run at once.
struct SevenZip {
  // Absent when the installer cannot tell where its own executable lies.
  std::optional<std::filesystem::path> program;
  platform::ChildProcesses& children;
  runtime::StopToken stop = {};

  // The same program, its runs ended by `run_stop`.
  SevenZip stopped_by(const runtime::StopToken& run_stop) const {
    return {.program = program, .children = children, .stop = run_stop};
  }
};

// The `7z` in the folder of the running executable.
SevenZip shipped_seven_zip(platform::ChildProcesses& children);

inline constexpr std::string_view kNoSevenZip = "failed to create `7z` binary command";

// The arguments of one run; names are never read as wildcards, switches or list files. A list
// file holds one archive path a line, in UTF-8.
std::vector<std::string> extract_args(const std::filesystem::path& archive,
                                      const std::filesystem::path& skipped_list = {});
std::vector<std::string> list_args(const std::filesystem::path& archive);
// Writes the bytes of the listed entries to standard output, one after another in archive order.
std::vector<std::string> read_args(const std::filesystem::path& archive,
                                   const std::filesystem::path& read_list);

// One 7-Zip run in `working_dir` (made when missing); `target` is the log target of the caller's
// module. Anything but exit code 0 fails (a run ended by a signal has left its work half done),
// with the reason logged and 7-Zip's own line in the error's detail.
Result<platform::ProcessOutput> run_seven_zip(const SevenZip& seven_zip,
                                              std::vector<std::string> args,
                                              const std::filesystem::path& working_dir,
                                              std::string_view target);

}  // namespace tessel::install
