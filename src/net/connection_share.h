// ConnectionShare: what the HTTP clients of one installation share so that their requests to
// one host cost as few handshakes as possible and never take more than a host's share of
// connections: the idle channels with their open connections, the TLS session and name caches,
// and the slots of each host. Held by shared_ptr by every client made with it. Thread-safe.
#pragma once

#include <cstddef>
#include <memory>

#include "net/channel_pool.h"
#include "net/host_slots.h"
#include "net/shared_sessions.h"
#include "util/result.h"

namespace tessel::net {

struct ConnectionShare {
  std::unique_ptr<SharedSessions> sessions;
  ChannelPool channels;
  HostSlots slots;

  explicit ConnectionShare(std::unique_ptr<SharedSessions> shared, std::size_t per_host)
      : sessions(std::move(shared)), slots(per_host) {}

  static Result<std::shared_ptr<ConnectionShare>> create(
      std::size_t per_host = kMaxConnectionsPerHost);
};

}  // namespace tessel::net
