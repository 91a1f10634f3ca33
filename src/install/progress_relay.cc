/*
 * Adds up the latest byte count of each role and reports the sum as a percentage. The loop sleeps
 * until a message arrives or a held-back value falls due, and ends when the channel is closed.
 */
#include "install/progress_relay.h"

#include <algorithm>
#include <map>
#include <string>

namespace tessel::install {

std::uint64_t calc_totol_download_size(const parser::Config& config) {
  std::uint64_t total = 0;
  for (const auto& component : config.componments) total += component.size;
  return total;
}

void run_progress_relay(const SendState& send_state,
                        runtime::Receiver<download::DownloadProgress> messages,
                        std::uint64_t total_bytes, std::chrono::steady_clock::duration pace) {
  using Clock = std::chrono::steady_clock;
  // A restarted download reports smaller counts again, so each role keeps only its latest.
  std::map<std::string, std::uint64_t> downloaded;
  bool unsent = false;
  // The minimum stands for "nothing sent yet". It is tested by itself further down because
  // subtracting it from the present time would overflow.
  auto last_sent = Clock::time_point::min();
  auto send_latest = [&] {
    std::uint64_t sum = 0;
    for (const auto& [role, count] : downloaded) sum += count;
    // Capped at the total, so larger counts than the feed announced stay at 100: 120 of 100 bytes
    // gives 100, and 30 of 120 gives 25.
    double progress =
        static_cast<double>(std::min(sum, total_bytes)) / static_cast<double>(total_bytes) * 100.0;
    send_state(
        {.state = InstallState::downloading, .progress = progress, .total_bytes = total_bytes});
    unsent = false;
    last_sent = Clock::now();
  };
  for (;;) {
    // With a value held back, wait only until it is due.
    auto message = unsent ? messages.receive_until(last_sent + pace) : messages.receive();
    if (message) {
      downloaded[message->role] = message->downloaded;
      unsent = true;
      if (last_sent == Clock::time_point::min() || Clock::now() - last_sent >= pace) send_latest();
      continue;
    }
    // No message means that the held value is due or that the senders are gone; both send it, but
    // only the second ends the loop.
    if (unsent) send_latest();
    if (messages.closed()) return;
  }
}

}  // namespace tessel::install
