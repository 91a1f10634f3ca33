#include "download/prefix_digest.h"

#include <algorithm>
#include <limits>

namespace tessel::download {

Result<PrefixDigest> PrefixDigest::start(util::DigestKind kind,
                                         std::shared_ptr<const SharedFile> file,
                                         std::shared_ptr<const StopSignal> stop) {
  auto hasher = util::Hasher::start(kind);
  if (!hasher) return hasher.error();
  return PrefixDigest(std::move(*hasher), std::move(file), std::move(stop));
}

void PrefixDigest::written(const WrittenPiece& piece) {
  if (failure_ || piece.length == 0) return;
  if (piece.length > std::numeric_limits<std::uint64_t>::max() - piece.offset) {
    failure_ = make_error("a piece at offset " + std::to_string(piece.offset) + " ends past 2^64");
    return;
  }
  if (piece.offset < hashed_) {
    // Those bytes went into the digest as they were before; the file has them as they are now.
    failure_ = make_error("bytes from " + std::to_string(piece.offset) +
                          " were written again after they were hashed");
    return;
  }
  add_pending(piece.offset, piece.offset + piece.length);
  auto first = pending_.begin();
  if (first->first != hashed_) return;
  auto end = first->second;
  pending_.erase(first);
  hash_up_to(end);
}

Result<std::string> PrefixDigest::finish(std::uint64_t size) {
  if (failure_) return *failure_;
  if (hashed_ != size || !pending_.empty()) {
    return make_error(std::to_string(hashed_) + " of the file's " + std::to_string(size) +
                      " bytes were hashed, " + std::to_string(pending_.size()) +
                      " written pieces not joined");
  }
  return hasher_.finish();
}

void PrefixDigest::add_pending(std::uint64_t start, std::uint64_t end) {
  auto next = pending_.upper_bound(start);
  if (next != pending_.begin()) {
    auto before = std::prev(next);
    if (before->second >= start) {
      start = before->first;
      end = std::max(end, before->second);
      pending_.erase(before);
    }
  }
  while (next != pending_.end() && next->first <= end) {
    end = std::max(end, next->second);
    next = pending_.erase(next);
  }
  pending_.emplace(start, end);
}

void PrefixDigest::hash_up_to(std::uint64_t end) {
  // Not zero-filled: a small file touches only the pages it reads into.
  if (!block_) block_ = std::make_unique_for_overwrite<char[]>(kDigestBlockBytes);
  while (hashed_ < end) {
    // The download is failing; its digest will not be asked for.
    if (stop_->stopped()) {
      failure_ = make_error("the download was stopped");
      return;
    }
    auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kDigestBlockBytes, end - hashed_));
    std::span<char> block(block_.get(), length);
    if (auto read = file_->read_at(hashed_, block); !read) {
      failure_ = read.error();
      return;
    }
    if (auto hashed = hasher_.update({block.data(), block.size()}); !hashed) {
      failure_ = hashed.error();
      return;
    }
    hashed_ += length;
  }
}

}  // namespace tessel::download
