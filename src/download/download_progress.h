// DownloadProgress: what a component download tells the progress relay: the bytes of that
// component received so far (a running count, not an increment).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/channel.h"

namespace tessel::download {

struct DownloadProgress {
  std::string role;
  std::uint64_t downloaded = 0;
};

using ProgressSender = runtime::Sender<DownloadProgress>;

}  // namespace tessel::download
