// The first pieces of a file fetched over several connections at once: split by how many
// connections may share it, not by its size. A file of known size gets pieces for up to
// `max_connections` connections, none smaller than `min_piece` (a piece costs a request, a round
// trip that a few MiB repay even at a few MB/s) and none larger than `max_piece`, so that the
// pieces still running at the end, whose bytes are hashed after the last one arrives, are few.
// A file of unknown size is one open piece until an answer gives its length.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tessel::download {

struct PieceLimits {
  std::uint32_t max_connections = 4;
  std::uint64_t min_piece = 2ull * 1024 * 1024;
  std::uint64_t max_piece = 16ull * 1024 * 1024;  // 0: no limit
  // A connection out of pieces takes over half of a running one only when that half is at least
  // this long: less is fetched before a new request would have its first byte.
  std::uint64_t min_takeover = 512ull * 1024;
};

// [start, end], or open-ended from `start` when the size is not known yet.
struct PlannedPiece {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive; meaningless while `open`
  bool open = false;

  bool operator==(const PlannedPiece&) const = default;
};

// The pieces of a file of `size` bytes (none when it is empty), or of unknown size.
std::vector<PlannedPiece> plan_pieces(std::optional<std::uint64_t> size, const PieceLimits& limits);

// How many connections fetch a file planned so: one per piece, up to the limit; the limit when
// the size is unknown (the others wait for the first answer's length).
std::uint32_t connections_for(const std::vector<PlannedPiece>& pieces, const PieceLimits& limits);

}  // namespace tessel::download
