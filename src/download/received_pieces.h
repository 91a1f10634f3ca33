// ReceivedPieces: where the range tasks of one file report each piece they wrote. The file's
// running byte count goes to the progress channel, in order, and the piece to the file's digest;
// the first reason worth showing of a range that failed for good is kept for the caller.
// Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "download/download_progress.h"
#include "download/prefix_digest.h"
#include "download/shared_file.h"
#include "runtime/stop.h"
#include "util/mutex.h"
#include "util/result.h"

namespace tessel::download {

class ReceivedPieces {
 public:
  // `digest` may be null: the file is then hashed, if at all, once it is complete.
  ReceivedPieces(std::string name, const ProgressSender& progress,
                 std::unique_ptr<PrefixDigest> digest, runtime::StopToken stop)
      : name_(std::move(name)),
        progress_(progress),
        digest_(std::move(digest)),
        stop_(std::move(stop)) {}

  // Fails with the channel's error when the progress cannot be sent.
  Result<void> written(const WrittenPiece& piece) EXCLUDES(mutex_);

  // Keeps the first reason given.
  void keep_reason(Error reason) EXCLUDES(mutex_);
  std::optional<Error> reason() const EXCLUDES(mutex_);

  // Once no range task is left.
  PrefixDigest* digest() { return digest_.get(); }

 private:
  const std::string name_;
  const ProgressSender& progress_;
  const std::unique_ptr<PrefixDigest> digest_;
  const runtime::StopToken stop_;
  mutable util::Mutex mutex_;
  // Counted and sent under the lock, so the relay never sees the count go back.
  std::uint64_t received_ GUARDED_BY(mutex_) = 0;
  std::optional<Error> reason_ GUARDED_BY(mutex_);
};

}  // namespace tessel::download
