// SharedSessions: a libcurl share handle that lets every transfer of the clients holding it use
// one cache of TLS sessions and of resolved names, so a new connection to a host seen before
// resumes its TLS session instead of a full handshake. The connection cache is not shared this
// way (libcurl does not support that across threads); connections are reused through the
// channels' own multi handles (see ChannelPool). Thread-safe: libcurl takes one lock per kind of
// shared data through the callbacks set here.
#pragma once

#include <array>
#include <memory>

#include "net/curl_handles.h"
#include "util/mutex.h"
#include "util/result.h"

namespace tessel::net {

class SharedSessions {
 public:
  static Result<std::unique_ptr<SharedSessions>> create();
  SharedSessions(const SharedSessions&) = delete;
  SharedSessions& operator=(const SharedSessions&) = delete;

  CURLSH* handle() const { return share_.get(); }

 private:
  SharedSessions() = default;
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);
  util::Mutex& mutex_for(curl_lock_data data);

  // Declared before the share handle, which is cleaned up first.
  std::array<util::Mutex, CURL_LOCK_DATA_LAST> mutexes_;
  CurlShare share_;
};

}  // namespace tessel::net
