// SharedFile: the file one download writes, shared by its range tasks. Every write lands at an
// absolute position, whole, under the file's lock; reads back bytes already written need no
// lock. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "util/mutex.h"
#include "util/result.h"
#include "util/unique_fd.h"

namespace tessel::download {

// What a range task wrote into the file: `length` bytes from `offset` on.
struct WrittenPiece {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

class SharedFile {
 public:
  // Creates the file anew, removing whatever was at its path without following it.
  static Result<std::shared_ptr<SharedFile>> create(const std::filesystem::path& path);
  // Opens the plain file at the path, to be continued; a link there is refused.
  static Result<std::shared_ptr<SharedFile>> open_existing(const std::filesystem::path& path);

  Result<void> write_at(std::uint64_t offset, std::string_view data);
  // Fills `buffer` from `offset` on; fails when the file ends before it is full.
  Result<void> read_at(std::uint64_t offset, std::span<char> buffer) const;
  // Whether `path` still names this file itself, not a link to it or another file.
  bool is_at(const std::filesystem::path& path) const;

 private:
  explicit SharedFile(util::UniqueFd fd) : fd_(std::move(fd)) {}

  util::Mutex mutex_;  // one write at a time
  util::UniqueFd fd_;
};

}  // namespace tessel::download
