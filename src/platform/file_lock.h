// FileLock: an exclusive lock on a file, held while the object lives. The system drops it when
// the holding process ends, however it ends, so a lock left by a crashed process never blocks.
// Two locks on one file conflict within one process too. Any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "util/result.h"
#include "util/unique_fd.h"

namespace tessel::platform {

class FileLock {
 public:
  // Creates the file (private to the user) if needed and takes the lock without waiting: nothing
  // when someone holds it, an error when the file cannot be opened.
  static Result<std::optional<FileLock>> try_lock(const std::filesystem::path& file);

 private:
  explicit FileLock(util::UniqueFd fd) : fd_(std::move(fd)) {}

  util::UniqueFd fd_;  // closing it releases the lock
};

}  // namespace tessel::platform
