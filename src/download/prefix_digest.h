// PrefixDigest: the digest of a file whose ranges are written at the same time, computed while
// they are written. A byte is hashed once it is final: reported written, with every byte before
// it reported too. The newly contiguous bytes are read back from the file (still in the page
// cache) in blocks of 1 MiB, so memory stays bounded: one block, and one interval per range
// still ahead of the hashed prefix. Used by one thread, the one that receives the pieces.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "download/shared_file.h"
#include "download/stop_signal.h"
#include "util/digest.h"
#include "util/result.h"

namespace tessel::download {

inline constexpr std::size_t kDigestBlockBytes = 1024 * 1024;

class PrefixDigest {
 public:
  static Result<PrefixDigest> start(util::DigestKind kind, std::shared_ptr<const SharedFile> file,
                                    std::shared_ptr<const StopSignal> stop);

  // Records a written piece and hashes what it joins to the prefix. After a failure, a stop, or
  // a piece written again over bytes already hashed, nothing more is hashed.
  void written(const WrittenPiece& piece);

  // The digest of the file's first `size` bytes, each hashed once, as they stand on disk; an
  // error says why there is none.
  Result<std::string> finish(std::uint64_t size);

 private:
  PrefixDigest(util::Hasher hasher, std::shared_ptr<const SharedFile> file,
               std::shared_ptr<const StopSignal> stop)
      : hasher_(std::move(hasher)), file_(std::move(file)), stop_(std::move(stop)) {}

  // Adds [start, end) to the pending intervals, joining those it touches.
  void add_pending(std::uint64_t start, std::uint64_t end);
  // Hashes [hashed_, end), block by block.
  void hash_up_to(std::uint64_t end);

  util::Hasher hasher_;
  std::shared_ptr<const SharedFile> file_;
  std::shared_ptr<const StopSignal> stop_;
  std::uint64_t hashed_ = 0;  // bytes [0, hashed_) are in the digest
  // Written but not yet joined to the prefix: start -> end (exclusive), none touching another.
  std::map<std::uint64_t, std::uint64_t> pending_;
  std::unique_ptr<char[]> block_;  // made at the first read
  std::optional<Error> failure_;
};

}  // namespace tessel::download
