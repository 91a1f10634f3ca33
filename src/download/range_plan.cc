/*
 * Turns a file's size into the pieces to fetch first, and the number of pieces into a number of
 * connections.
 */
#include "download/range_plan.h"

#include <algorithm>

namespace tessel::download {

std::vector<PlannedPiece> plan_pieces(std::optional<std::uint64_t> size,
                                      const PieceLimits& limits) {
  if (!size) return {PlannedPiece{.start = 0, .open = true}};
  if (*size == 0) return {};
  auto min_piece = std::max<std::uint64_t>(limits.min_piece, 1);
  auto connections = std::max<std::uint64_t>(limits.max_connections, 1);
  // With the default limits, 100 MiB gives 100 / 2 = 50, clamped to 4; the cap on piece size then
  // raises the count to 7, so pieces are about 14.3 MiB.
  std::uint64_t count = std::clamp<std::uint64_t>(*size / min_piece, 1, connections);
  if (limits.max_piece > 0) {
    count = std::max(count, *size / limits.max_piece + (*size % limits.max_piece != 0));
  }
  // Rounded up, so that `count` pieces cover the file; the last one may be shorter.
  std::uint64_t piece = *size / count + (*size % count != 0);
  std::vector<PlannedPiece> pieces;
  for (std::uint64_t start = 0; start < *size; start += piece) {
    pieces.push_back({.start = start, .end = std::min(*size, start + piece) - 1});
  }
  return pieces;
}

std::uint32_t connections_for(const std::vector<PlannedPiece>& pieces, const PieceLimits& limits) {
  auto most = std::max<std::uint32_t>(limits.max_connections, 1);
  if (pieces.size() == 1 && pieces.front().open) return most;
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(pieces.size(), 1, most));
}

}  // namespace tessel::download
