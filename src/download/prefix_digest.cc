#include "download/prefix_digest.h"

#include <algorithm>
#include <limits>

namespace tessel::download {

Result<std::unique_ptr<PrefixDigest>> PrefixDigest::start(util::DigestKind kind,
                                                          std::shared_ptr<const SharedFile> file,
                                                          runtime::StopToken stop) {
  auto hasher = util::Hasher::start(kind);
  if (!hasher) return hasher.error();
  return std::unique_ptr<PrefixDigest>(
      new PrefixDigest(std::move(*hasher), std::move(file), std::move(stop)));
}

void PrefixDigest::written(const WrittenPiece& piece) {
  util::MutexLock lock(mutex_);
  if (failure_ || piece.length == 0) return;
  if (piece.length > std::numeric_limits<std::uint64_t>::max() - piece.offset) {
    failure_ = make_error("a piece at offset " + std::to_string(piece.offset) + " ends past 2^64");
    return;
  }
  if (piece.offset < prefix_) {
    // Those bytes went into the digest as they were before; the file has them as they are now.
    failure_ = make_error("bytes from " + std::to_string(piece.offset) +
                          " were written again after they were hashed");
    return;
  }
  pending_.add(piece.offset, piece.offset + piece.length);
  auto first = *pending_.ranges().begin();
  if (first.first != prefix_) return;
  pending_.remove(first.first, first.second);
  prefix_ = first.second;
  // The thread hashing already takes the new end in its next round.
  if (hashing_) return;
  hashing_ = true;
  while (!failure_ && hashed_ < prefix_) {
    auto from = hashed_;
    auto to = prefix_;
    lock.unlock();
    auto hashed = hash_range(from, to);
    lock.lock();
    if (!hashed) {
      failure_ = hashed.error();
    } else {
      hashed_ = to;
    }
  }
  hashing_ = false;
}

Result<std::string> PrefixDigest::finish(std::uint64_t size) {
  util::MutexLock lock(mutex_);
  if (failure_) return *failure_;
  if (hashed_ != size || !pending_.ranges().empty()) {
    return make_error(std::to_string(hashed_) + " of the file's " + std::to_string(size) +
                      " bytes were hashed, " + std::to_string(pending_.ranges().size()) +
                      " written pieces not joined");
  }
  return hasher_.finish();
}

Result<void> PrefixDigest::hash_range(std::uint64_t from, std::uint64_t to) {
  // Not zero-filled, so a small file touches only the pages it reads into (plain new[]: the
  // libc++ of older macOS toolchains has no make_unique_for_overwrite).
  if (!block_) block_ = std::unique_ptr<char[]>(new char[kDigestBlockBytes]);
  while (from < to) {
    // The download is failing; its digest will not be asked for.
    if (stop_.stop_requested()) return make_error("the download was stopped");
    auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kDigestBlockBytes, to - from));
    std::span<char> block(block_.get(), length);
    if (auto read = file_->read_at(from, block); !read) return read.error();
    if (auto hashed = hasher_.update({block.data(), block.size()}); !hashed) return hashed.error();
    from += length;
  }
  return {};
}

}  // namespace tessel::download
