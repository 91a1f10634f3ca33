// SharedFile: the file one download writes, shared by its range tasks. Every write lands at an
// absolute position, whole, under the file's lock. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "util/result.h"
#include "util/unique_fd.h"

namespace tessel::download {

class SharedFile {
 public:
  // Creates the file anew, removing whatever was at its path without following it.
  static Result<std::shared_ptr<SharedFile>> create(const std::filesystem::path& path);

  Result<void> write_at(std::uint64_t offset, std::string_view data);

 private:
  explicit SharedFile(util::UniqueFd fd) : fd_(std::move(fd)) {}

  std::mutex mutex_;
  util::UniqueFd fd_;
};

}  // namespace tessel::download
