#include "install/progress_relay.h"

#include <algorithm>
#include <map>
#include <string>

#include "install/progress_events.h"

namespace tessel::install {

std::uint64_t calc_totol_download_size(const parser::Config& config) {
  std::uint64_t total = 0;
  for (const auto& component : config.componments) total += component.size;
  return total;
}

void run_progress_relay(shell::Shell& shell, runtime::Receiver<download::DownloadProgress> messages,
                        std::uint64_t total_bytes) {
  // A restarted download reports smaller counts again, so each role keeps only its latest.
  std::map<std::string, std::uint64_t> downloaded;
  while (auto message = messages.receive()) {
    downloaded[message->role] = message->downloaded;
    std::uint64_t sum = 0;
    for (const auto& [role, count] : downloaded) sum += count;
    double progress =
        static_cast<double>(std::min(sum, total_bytes)) / static_cast<double>(total_bytes) * 100.0;
    shell.emit(kInstallStateChanged, install_state_payload(InstallState::downloading, std::nullopt,
                                                           progress, total_bytes));
  }
}

}  // namespace tessel::install
