// download_part: fetches one byte range of a file into the shared file, resuming at its own
// offset for up to three tries. Runs on its own task; reports every written piece's length to
// the chunk channel.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "download/range_plan.h"
#include "download/shared_file.h"
#include "net/http_client.h"
#include "runtime/channel.h"

namespace tessel::download {

inline constexpr std::uint32_t kPartTries = 3;

struct PartJob {
  std::shared_ptr<const net::HttpClient> client;
  std::string url;
  net::Headers extra_headers;
  std::shared_ptr<SharedFile> file;
  runtime::Sender<std::uint64_t> chunks;
  ByteRange range;
  bool size_known = true;   // false: the range is open-ended and the body's end completes it
  bool whole_file = false;  // the only part of the file
  std::stop_token stop;     // aborts the transfer and every further try
};

// Succeeds once the whole range is in the file; otherwise says which range and why not.
Result<void> download_part(PartJob job);

}  // namespace tessel::download
