// PrefixDigest: the digest of a file whose ranges are written at the same time, computed while
// they are written. A byte is hashed once it is final: reported written, with every byte before
// it reported too. The newly contiguous bytes are read back from the file (still in the page
// cache) in blocks of 1 MiB, so memory stays bounded: one block, and one interval per range
// still ahead of the hashed prefix. Thread-safe: the range tasks report their pieces to it; the
// one whose piece extends the prefix hashes it, while the others only leave theirs and go on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "download/byte_ranges.h"
#include "download/shared_file.h"
#include "runtime/stop.h"
#include "util/digest.h"
#include "util/mutex.h"
#include "util/result.h"

namespace tessel::download {

inline constexpr std::size_t kDigestBlockBytes = 1024 * 1024;

class PrefixDigest {
 public:
  // Hashing ends, with no digest, once `stop` is requested: the download is failing.
  static Result<std::unique_ptr<PrefixDigest>> start(util::DigestKind kind,
                                                     std::shared_ptr<const SharedFile> file,
                                                     runtime::StopToken stop);

  // Records a written piece and hashes what it joins to the prefix. After a failure, a stop, or
  // a piece written again over bytes already taken into the prefix, nothing more is hashed.
  void written(const WrittenPiece& piece);

  // The digest of the file's first `size` bytes, each hashed once, as they stand on disk; an
  // error says why there is none. Called once every piece has been reported.
  Result<std::string> finish(std::uint64_t size);

 private:
  PrefixDigest(util::Hasher hasher, std::shared_ptr<const SharedFile> file, runtime::StopToken stop)
      : hasher_(std::move(hasher)), file_(std::move(file)), stop_(std::move(stop)) {}

  // Hashes [from, to), block by block, with the lock released.
  Result<void> hash_range(std::uint64_t from, std::uint64_t to) EXCLUDES(mutex_);

  // Used only by the thread that holds the hashing turn (`hashing_`).
  util::Hasher hasher_;
  std::unique_ptr<char[]> block_;  // made at the first read

  const std::shared_ptr<const SharedFile> file_;
  const runtime::StopToken stop_;
  util::Mutex mutex_;
  bool hashing_ GUARDED_BY(mutex_) = false;      // a thread is hashing [hashed_, prefix_)
  std::uint64_t hashed_ GUARDED_BY(mutex_) = 0;  // bytes [0, hashed_) are in the digest
  std::uint64_t prefix_ GUARDED_BY(mutex_) = 0;  // bytes [0, prefix_) are final
  // Written but not yet joined to the prefix.
  ByteRanges pending_ GUARDED_BY(mutex_);
  std::optional<Error> failure_ GUARDED_BY(mutex_);
};

}  // namespace tessel::download
