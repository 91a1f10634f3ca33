// download_part: fetches one byte range of a file into the shared file, resuming at its own
// offset for up to three tries. Runs on its own task (the first range on the file's caller);
// reports every written piece (its offset and length) to the file's ReceivedPieces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "download/range_plan.h"
#include "download/received_pieces.h"
#include "download/shared_file.h"
#include "download/stall_budget.h"
#include "net/http_client.h"
#include "runtime/stop.h"

namespace tessel::download {

inline constexpr std::uint32_t kPartTries = 3;

struct PartJob {
  std::shared_ptr<const net::HttpClient> client;
  std::string url;
  net::Headers extra_headers;
  std::shared_ptr<SharedFile> file;
  std::shared_ptr<ReceivedPieces> pieces;
  ByteRange range;
  // Without a known size the range is open ("bytes=0-"), and the body's end completes it.
  FileBounds bounds;
  bool whole_file = false;  // the only part of the file
  // Requested when another range has failed or the download is cancelled.
  runtime::StopToken stop;
  // The archive's stall budget, if it has one: once it is spent, no further try is made.
  std::shared_ptr<StallBudget> stall;
};

// Succeeds once the whole range is in the file; otherwise says which range and why not, and
// leaves a reason worth showing with `pieces` when there is one. The caller stops the file's
// other parts when it fails.
Result<void> download_part(PartJob job);

}  // namespace tessel::download
