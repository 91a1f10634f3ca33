/*
 * Tracks each piece of a file by its next unclaimed byte and its inclusive end, all under one
 * mutex. A connection gets a piece from `next`, then claims bytes before it writes them; a
 * takeover cuts only beyond the claimed offset, so it hands over no byte already claimed. What the
 * server's answers tell comes in through `settle_length`, `size_known`, `whole_file` and
 * `body_ended`. Piece ids are indexes into the vector, so pieces are appended but not removed.
 */
#include "download/range_scheduler.h"

#include <algorithm>

namespace tessel::download {

RangeScheduler::RangeScheduler(std::optional<std::uint64_t> size, PieceLimits limits)
    : limits_(limits) {
  util::MutexLock lock(mutex_);
  size_ = size;
  for (const auto& planned : plan_pieces(size, limits)) {
    Piece piece{.start = planned.start, .offset = planned.start};
    if (!planned.open) piece.end = planned.end;
    pieces_.push_back(piece);
  }
}

RangeScheduler::RangeScheduler(std::uint64_t size, const std::vector<PlannedPiece>& pieces,
                               PieceLimits limits)
    : limits_(limits) {
  util::MutexLock lock(mutex_);
  size_ = size;
  // A continued file: its length was settled by the download that began it.
  length_settled_ = true;
  ranges_ = Ranges::supported;
  before_.add(0, size);
  for (const auto& planned : pieces) {
    pieces_.push_back({.start = planned.start, .offset = planned.start, .end = planned.end});
    // The ranges are half-open, hence the + 1. For size 100 and one piece from 40 to 59, what the
    // file already held is 0 to 40 and 60 to 100.
    before_.remove(planned.start, planned.end + 1);
  }
}

bool RangeScheduler::piece_done(const Piece& piece) const {
  return piece.cancelled || piece.finished || piece.abandoned ||
         (piece.end && piece.offset > *piece.end);
}

std::optional<RangeScheduler::Assignment> RangeScheduler::next() {
  util::MutexLock lock(mutex_);
  for (;;) {
    if (released_) return std::nullopt;
    for (std::size_t id = 0; id < pieces_.size(); ++id) {
      auto& piece = pieces_[id];
      if (piece.taken || piece_done(piece)) continue;
      piece.taken = true;
      return Assignment{.id = id, .offset = piece.offset, .end = piece.end};
    }
    // While an open piece runs there is no end to split at, but its answer may bring one, so the
    // connection waits and then scans the pieces again.
    bool open_running = std::any_of(pieces_.begin(), pieces_.end(), [this](const Piece& piece) {
      return !piece.end && !piece_done(piece);
    });
    if (!open_running || ranges_ == Ranges::unsupported) return steal();
    changed_.wait();
  }
}

std::optional<RangeScheduler::Assignment> RangeScheduler::steal() {
  if (ranges_ == Ranges::unsupported) return std::nullopt;
  Piece* largest = nullptr;
  std::uint64_t most = 0;
  for (auto& piece : pieces_) {
    if (!piece.taken || piece_done(piece) || !piece.end) continue;
    std::uint64_t left = *piece.end - piece.offset + 1;
    if (left > most) {
      most = left;
      largest = &piece;
    }
  }
  // At least 1, so that neither half is empty even when `min_takeover` is 0.
  if (largest == nullptr || most / 2 < std::max<std::uint64_t>(limits_.min_takeover, 1)) {
    return std::nullopt;
  }
  // Where the limits allow the split, offset 100 and end 199 leave 100 bytes and the middle is
  // 150: the owner keeps 100 to 149, the new piece takes 150 to 199. The old end is copied before
  // it is cut, and push_back comes last because it may invalidate `largest`.
  std::uint64_t middle = largest->offset + most / 2;
  Piece second{.start = middle, .offset = middle, .end = largest->end, .taken = true};
  largest->end = middle - 1;
  pieces_.push_back(second);
  return Assignment{.id = pieces_.size() - 1, .offset = second.offset, .end = second.end};
}

RangeScheduler::Claim RangeScheduler::claim(PieceId id, std::uint64_t length) {
  util::MutexLock lock(mutex_);
  auto& piece = pieces_.at(id);
  Claim claimed{.offset = piece.offset};
  if (piece_done(piece) || released_) return claimed;
  claimed.length = piece.end ? std::min(length, *piece.end - piece.offset + 1) : length;
  // Moved under the same lock that read the end, so a later takeover counts these bytes as gone.
  piece.offset += claimed.length;
  return claimed;
}

std::optional<std::uint64_t> RangeScheduler::end_of(PieceId id) const {
  util::MutexLock lock(mutex_);
  return pieces_.at(id).end;
}

std::uint64_t RangeScheduler::offset_of(PieceId id) const {
  util::MutexLock lock(mutex_);
  return pieces_.at(id).offset;
}

std::uint64_t RangeScheduler::start_of(PieceId id) const {
  util::MutexLock lock(mutex_);
  return pieces_.at(id).start;
}

bool RangeScheduler::done(PieceId id) const {
  util::MutexLock lock(mutex_);
  return piece_done(pieces_.at(id));
}

bool RangeScheduler::settle_length(std::optional<std::uint64_t> announced) {
  util::MutexLock lock(mutex_);
  if (length_settled_) return true;
  if (!announced || announced != size_) return false;
  length_settled_ = true;
  return true;
}

void RangeScheduler::size_known(std::uint64_t size) {
  util::MutexLock lock(mutex_);
  if (size_) return;
  size_ = size;
  length_settled_ = true;
  for (auto& piece : pieces_) {
    // An inclusive end cannot describe an empty file, so with size 0 the open piece is marked
    // finished instead.
    if (!piece.end && size > 0) piece.end = size - 1;
    if (!piece.end) piece.finished = true;
  }
  changed_.notify_all();
}

void RangeScheduler::whole_file(PieceId id) {
  util::MutexLock lock(mutex_);
  ranges_ = Ranges::unsupported;
  for (std::size_t other = 0; other < pieces_.size(); ++other) {
    if (other != id) pieces_[other].cancelled = true;
  }
  auto& piece = pieces_.at(id);
  // The plan or a takeover may have ended this piece early; now it runs to the end of the file, or
  // stays open when the size is unknown.
  piece.end.reset();
  if (size_ && *size_ > 0) piece.end = *size_ - 1;
  changed_.notify_all();
}

void RangeScheduler::body_ended(PieceId id) {
  util::MutexLock lock(mutex_);
  auto& piece = pieces_.at(id);
  piece.finished = true;
  if (!size_) size_ = piece.offset;
  changed_.notify_all();
}

void RangeScheduler::abandon(PieceId id) {
  util::MutexLock lock(mutex_);
  pieces_.at(id).abandoned = true;
  changed_.notify_all();
}

void RangeScheduler::release_waiters() {
  util::MutexLock lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

void RangeScheduler::ranges_supported() {
  util::MutexLock lock(mutex_);
  // Only `unknown` is replaced, so what `whole_file` found stands.
  if (ranges_ == Ranges::unknown) ranges_ = Ranges::supported;
  changed_.notify_all();
}

RangeScheduler::Ranges RangeScheduler::ranges() const {
  util::MutexLock lock(mutex_);
  return ranges_;
}

RangeScheduler::Ranges RangeScheduler::wait_for_ranges() {
  util::MutexLock lock(mutex_);
  while (ranges_ == Ranges::unknown && !released_) changed_.wait();
  return ranges_;
}

bool RangeScheduler::complete() const {
  util::MutexLock lock(mutex_);
  if (!size_) return false;
  return std::all_of(pieces_.begin(), pieces_.end(), [this](const Piece& piece) {
    // `piece_done` also holds for an abandoned piece, so that case is ruled out separately. A file
    // known to be empty has no planned pieces and is complete at once.
    return !piece.abandoned && (piece.cancelled || piece_done(piece));
  });
}

std::optional<std::uint64_t> RangeScheduler::size() const {
  util::MutexLock lock(mutex_);
  return size_;
}

ByteRanges RangeScheduler::written() const {
  util::MutexLock lock(mutex_);
  ByteRanges written = before_;
  for (const auto& piece : pieces_) written.add(piece.start, piece.offset);
  return written;
}

}  // namespace tessel::download
