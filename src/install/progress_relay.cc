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
                        std::uint64_t total_bytes) {
  // A restarted download reports smaller counts again, so each role keeps only its latest.
  std::map<std::string, std::uint64_t> downloaded;
  while (auto message = messages.receive()) {
    downloaded[message->role] = message->downloaded;
    std::uint64_t sum = 0;
    for (const auto& [role, count] : downloaded) sum += count;
    double progress =
        static_cast<double>(std::min(sum, total_bytes)) / static_cast<double>(total_bytes) * 100.0;
    send_state(
        {.state = InstallState::downloading, .progress = progress, .total_bytes = total_bytes});
  }
}

}  // namespace tessel::install
