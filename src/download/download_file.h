// download_file: downloads one URL into one file of the destination folder over up to four
// connections of one client at the same time (the first on the calling thread, each other on a
// task of its own), which share the file's byte ranges so that they end together (see
// RangeScheduler), reporting every written piece as progress and, when asked, hashing the file's
// bytes in order as they land. Blocks the calling thread until every connection has ended, so no
// write of this call can land after it returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "download/download_progress.h"
#include "download/file_bounds.h"
#include "download/range_plan.h"
#include "download/shared_file.h"
#include "download/stall_budget.h"
#include "net/http_client.h"
#include "runtime/stop.h"
#include "util/digest.h"

namespace tessel::download {

inline constexpr std::string_view kDownloadError = "download error";

// Bounds of every file download; settings, so tests can shorten them.
struct DownloadLimits {
  // When neither the feed nor the server gives the size, a download fails past this.
  std::uint64_t ceiling_bytes = 4ull * 1024 * 1024 * 1024;
  // How long one archive may stall over all its tries (a try moving less than the floor stalls).
  std::chrono::milliseconds stall_budget{120'000};
  std::uint64_t stall_floor_bytes_per_second = 1000;
  // The budget of the archive being downloaded, shared by its tries; none sets no budget.
  std::shared_ptr<StallBudget> stall;
  // A server may have a file of another length than the feed's size S (the digest decides):
  // up to the larger of 2 × S and S + this, and never more than the free space.
  std::uint64_t size_margin_bytes = 64ull * 1024 * 1024;
  // How a file is shared among its connections.
  PieceLimits pieces;
};

// The most a download of a file whose feed size is `feed_size` (> 0) may take, free space aside.
std::uint64_t length_bound(std::uint64_t feed_size, const DownloadLimits& limits);

// A complete download.
struct DownloadedFile {
  std::string path;
  // The digest of the file's bytes, computed as they were written; none when none was asked for
  // or it could not be computed (the file then has to be read again).
  std::optional<std::string> digest;
};

// Gives the path of the complete file, and its digest of the kind `digest` asks for, if any.
// `expected_size` is the feed's size of the file, 0 when it gives none. No request is spent on
// the size: the feed's size plans the pieces, and the first answer's length (a 206's
// Content-Range, a 200's Content-Length) settles it. A server of another length than the feed's
// (that is logged) is followed within length_bound and the free space, in a second pass planned
// on its length; with no length announced, one open range is read up to the same bound (the
// ceiling without a feed size). A 200 to the first piece is the whole file. Fails with "download
// error" when the file cannot be created or is missing, short or not of the announced size; with
// the server's status for a client error; with the reason when a length passes its bound, an
// answer disagrees with the announced length, or a write fails; with the channel's error when the
// progress channel has closed; with "download cancelled" once `cancel` is requested, which ends
// every transfer of the file at once. A failed download leaves no file behind, except a partial
// file of the feed's size whose server gave a strong ETag or a Last-Modified, cut by the network
// or the stop: that is kept with a resume record, and the next call for the same address asks
// only for its missing ranges under If-Range; an answer of another version starts it again.
Result<DownloadedFile> download_file(
    std::string_view name, std::string_view url, std::uint64_t expected_size,
    const std::filesystem::path& directory, std::shared_ptr<const net::HttpClient> client,
    const net::Headers& extra_headers, const ProgressSender& progress, const DownloadLimits& limits,
    const runtime::StopToken& cancel, std::optional<util::DigestKind> digest = std::nullopt);

}  // namespace tessel::download
