// ProgressLog: the receiving end of a download's progress channel, drained on its own thread so
// a download never waits for room; keeps every running count it received.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "download/download_progress.h"

namespace tessel::testing {

class ProgressLog {
 public:
  ProgressLog() {
    auto [sender, receiver] = runtime::make_channel<download::DownloadProgress>(100);
    sender_ = std::move(sender);
    reader_ = std::thread([this, rx = std::move(receiver)]() mutable {
      while (auto item = rx.receive()) counts_.push_back(item->downloaded);
    });
  }
  ~ProgressLog() { finish(); }
  ProgressLog(const ProgressLog&) = delete;
  ProgressLog& operator=(const ProgressLog&) = delete;

  const download::ProgressSender& sender() const { return sender_; }

  // Closes the channel and gives every running count received.
  const std::vector<std::uint64_t>& finish() {
    sender_ = download::ProgressSender();
    if (reader_.joinable()) reader_.join();
    return counts_;
  }

 private:
  download::ProgressSender sender_;
  std::thread reader_;
  std::vector<std::uint64_t> counts_;
};

}  // namespace tessel::testing
