// The progress relay: turns the component downloads' running byte counts into "Downloading"
// states with the overall percentage. Runs on its own task until every sender is gone.
#pragma once

#include <cstdint>

#include "download/download_progress.h"
#include "install/progress_events.h"
#include "parser/feed.h"
#include "runtime/channel.h"

namespace tessel::install {

// Room for this many messages; a download that finds the channel full waits.
inline constexpr std::size_t kProgressCapacity = 100;

// The bytes every component of a completed feed (the installer's archive included) downloads.
std::uint64_t calc_totol_download_size(const parser::Config& config);

void run_progress_relay(const SendState& send_state,
                        runtime::Receiver<download::DownloadProgress> messages,
                        std::uint64_t total_bytes);

}  // namespace tessel::install
