/*
 * Keeps idle channels in a mutex-guarded list ordered by return: give_back appends, and take
 * searches from the end, so a host match and the fallback are both the latest returned.
 */
#include "net/channel_pool.h"

#include <algorithm>

namespace tessel::net {

Result<TransferChannel> ChannelPool::take(const std::string& host) {
  {
    util::MutexLock lock(mutex_);
    if (!idle_.empty()) {
      auto same = std::find_if(idle_.rbegin(), idle_.rend(),
                               [&host](const Idle& idle) { return idle.host == host; });
      // A reverse iterator's base() is one past its element, hence std::prev: with hosts a, b, a,
      // c idle, asking for a picks index 2.
      auto chosen = same != idle_.rend() ? std::prev(same.base()) : std::prev(idle_.end());
      TransferChannel channel = std::move(chosen->channel);
      idle_.erase(chosen);
      return channel;
    }
  }
  return TransferChannel::create();
}

void ChannelPool::give_back(TransferChannel channel, std::string host) {
  curl_easy_reset(channel.easy.get());
  util::MutexLock lock(mutex_);
  // The least recently used goes first, with its connection.
  if (idle_.size() >= kMaxIdle) idle_.erase(idle_.begin());
  idle_.push_back({std::move(channel), std::move(host)});
}

}  // namespace tessel::net
