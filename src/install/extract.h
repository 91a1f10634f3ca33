// Unpacking downloaded archives (7z or zip) with the 7-Zip program shipped beside the
// installer. Every run is synchronous: the calling thread waits until 7-Zip has ended, without a
// time limit. The installation runs at most one 7-Zip a core (see unpack_queue.h).
#pragma once

#include <filesystem>
#include <optional>

#include "platform/child_processes.h"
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

// Checks that the archive starts with a 7z or zip signature, then extracts it as
// `extract_7z_with_progress` does. Nothing reports progress while 7-Zip runs.
Result<void> extract_with_progress(const SevenZip& seven_zip, const std::filesystem::path& archive,
                                   const std::filesystem::path& destination);

// Runs 7-Zip once: full paths, existing files overwritten, the archive's name taken literally.
// Anything but exit code 0 (a non-zero code, or an end by a signal) is an error, logged with the
// last lines of 7-Zip's error output.
Result<void> extract_7z_with_progress(const SevenZip& seven_zip,
                                      const std::filesystem::path& archive,
                                      const std::filesystem::path& destination);

// Extracts the installer archive, which holds the application bundle, into `destination`. Logs
// "Failed to run installer" on every failure.
Result<void> extract_installer_archive(const SevenZip& seven_zip,
                                       const std::filesystem::path& archive,
                                       const std::filesystem::path& destination);

}  // namespace tessel::install
