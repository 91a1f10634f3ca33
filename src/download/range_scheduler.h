// RangeScheduler: hands out the byte ranges of one file to the connections that fetch it, so
// that they all end together whatever their speed. Pieces are taken in order (see plan_pieces);
// a connection that runs out of them takes over the second half of the largest piece still
// running, whose owner stops at the new end. A file of unknown size starts as one open piece,
// split the same way once an answer gives the length. A server that answers the first piece
// with the whole file makes that piece the file. Every byte belongs to exactly one piece at any
// time, and is claimed for writing once. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "download/byte_ranges.h"
#include "download/range_plan.h"
#include "util/mutex.h"

namespace tessel::download {

class RangeScheduler {
 public:
  using PieceId = std::size_t;

  struct Assignment {
    PieceId id = 0;
    std::uint64_t offset = 0;          // the next byte to fetch
    std::optional<std::uint64_t> end;  // inclusive; none while the size is unknown
  };

  // A file of `size` bytes, or of unknown size, planned with `limits`.
  RangeScheduler(std::optional<std::uint64_t> size, PieceLimits limits);
  // A file of known size of which only `pieces` are left to fetch.
  RangeScheduler(std::uint64_t size, const std::vector<PlannedPiece>& pieces, PieceLimits limits);

  // Work for a connection: a planned piece nobody has taken, else the second half of the largest
  // running piece worth splitting; none when the file needs nothing more from it. While the size
  // is unknown and the open piece runs, waits until its answer tells (or `release_waiters`).
  std::optional<Assignment> next() EXCLUDES(mutex_);

  // Bytes of a piece its owner may write: `length` of them from `offset` on.
  struct Claim {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  // Claims up to `length` bytes at the piece's offset for writing and moves the offset past
  // them; fewer once the piece was cut, none when it is done or the waiters were released.
  Claim claim(PieceId id, std::uint64_t length) EXCLUDES(mutex_);
  std::optional<std::uint64_t> end_of(PieceId id) const EXCLUDES(mutex_);
  std::uint64_t offset_of(PieceId id) const EXCLUDES(mutex_);
  std::uint64_t start_of(PieceId id) const EXCLUDES(mutex_);
  bool done(PieceId id) const EXCLUDES(mutex_);

  // The first answer that gives a length settles the planned size: false when it gives another
  // one (or none, for a whole body), which the plan cannot follow; later answers are judged
  // against the settled size by their owner.
  bool settle_length(std::optional<std::uint64_t> announced) EXCLUDES(mutex_);
  // The server gave the length of a file planned without one: the open piece ends there.
  void size_known(std::uint64_t size) EXCLUDES(mutex_);
  // The server answered this piece, at offset 0, with the whole file: it becomes the file's only
  // piece; the others stop.
  void whole_file(PieceId id) EXCLUDES(mutex_);
  // The open piece ended with the body: its offset is the file's end.
  void body_ended(PieceId id) EXCLUDES(mutex_);
  // The piece's owner gives up; nobody else takes it, so the file stays incomplete.
  void abandon(PieceId id) EXCLUDES(mutex_);
  // Wakes every `next` that waits, which then gives none, and ends every claim.
  void release_waiters() EXCLUDES(mutex_);

  // Whether ranges are known to work (a 206 came), known not to (whole_file), or not known yet.
  enum class Ranges { unknown, supported, unsupported };
  void ranges_supported() EXCLUDES(mutex_);
  Ranges ranges() const EXCLUDES(mutex_);
  // Waits until the answer is known or waiters are released.
  Ranges wait_for_ranges() EXCLUDES(mutex_);

  // Whether every byte of the file is in (the size known, every piece complete).
  bool complete() const EXCLUDES(mutex_);
  std::optional<std::uint64_t> size() const EXCLUDES(mutex_);
  // The bytes claimed so far, with what the file held before.
  ByteRanges written() const EXCLUDES(mutex_);

 private:
  struct Piece {
    std::uint64_t start = 0;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> end;
    bool taken = false;
    bool cancelled = false;  // another piece holds the whole file
    bool finished = false;   // the open piece's body ended
    bool abandoned = false;
  };
  bool piece_done(const Piece& piece) const;
  std::optional<Assignment> steal() REQUIRES(mutex_);

  const PieceLimits limits_;
  mutable util::Mutex mutex_;
  util::CondVar changed_{mutex_};
  std::optional<std::uint64_t> size_ GUARDED_BY(mutex_);
  bool length_settled_ GUARDED_BY(mutex_) = false;
  std::vector<Piece> pieces_ GUARDED_BY(mutex_);
  ByteRanges before_ GUARDED_BY(mutex_);  // what the file held before the first piece
  Ranges ranges_ GUARDED_BY(mutex_) = Ranges::unknown;
  bool released_ GUARDED_BY(mutex_) = false;
};

}  // namespace tessel::download
