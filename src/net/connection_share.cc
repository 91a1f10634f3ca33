/*
 * Builds the share around newly created sessions, or passes on the error if creating them fails.
 */
#include "net/connection_share.h"

namespace tessel::net {

Result<std::shared_ptr<ConnectionShare>> ConnectionShare::create(std::size_t per_host) {
  auto sessions = SharedSessions::create();
  if (!sessions) return sessions.error();
  return std::make_shared<ConnectionShare>(std::move(*sessions), per_host);
}

}  // namespace tessel::net
