// The progress relay: turns the component downloads' running byte counts into "Downloading"
// states with the overall percentage, at the page's pace: the first at once, then at most one a
// `pace`, always the latest value, and the last one when every sender is gone. Runs on its own
// task until then.
#pragma once

#include <chrono>
#include <cstdint>

#include "download/download_progress.h"
#include "install/progress_events.h"
#include "parser/feed.h"
#include "runtime/channel.h"

namespace tessel::install {

// Room for this many messages; a download that finds the channel full waits.
inline constexpr std::size_t kProgressCapacity = 100;
// The page redraws its progress bar every 150 ms; more events only keep its process busy.
inline constexpr std::chrono::milliseconds kProgressPace{50};

// The bytes every component of a completed feed (the installer's archive included) downloads.
std::uint64_t calc_totol_download_size(const parser::Config& config);

void run_progress_relay(const SendState& send_state,
                        runtime::Receiver<download::DownloadProgress> messages,
                        std::uint64_t total_bytes,
                        std::chrono::steady_clock::duration pace = kProgressPace);

}  // namespace tessel::install
