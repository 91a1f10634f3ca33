// ChannelPool: transfer channels lent to one transfer at a time. A channel's multi handle keeps
// its connection open between transfers, so a request taking back a channel last used for the
// same host goes out on that connection without a new handshake. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "net/transfer.h"
#include "util/mutex.h"
#include "util/result.h"

namespace tessel::net {

class ChannelPool {
 public:
  // Enough for every connection one host may have at once (see HostSlots).
  static constexpr std::size_t kMaxIdle = 16;

  // An idle channel last used for `host` if there is one, else any idle one, else a new one.
  Result<TransferChannel> take(const std::string& host) EXCLUDES(mutex_);
  // The reset drops every option of the finished transfer (its buffers die with it) but keeps
  // the channel's connection.
  void give_back(TransferChannel channel, std::string host) EXCLUDES(mutex_);

 private:
  struct Idle {
    TransferChannel channel;
    std::string host;
  };
  util::Mutex mutex_;
  std::vector<Idle> idle_ GUARDED_BY(mutex_);  // the most recently used last
};

}  // namespace tessel::net
