/*
 * Builds the libcurl share handle and the callbacks that guard its data with one mutex per kind.
 * libcurl gets the object's address as callback data, so the object lives on the heap behind a
 * unique_ptr and must outlast the transfers that use its handle.
 */
#include "net/shared_sessions.h"

namespace tessel::net {

Result<std::unique_ptr<SharedSessions>> SharedSessions::create() {
  ensure_curl_initialized();
  std::unique_ptr<SharedSessions> sessions(new SharedSessions());
  sessions->share_.reset(curl_share_init());
  CURLSH* share = sessions->share_.get();
  if (share == nullptr) return make_error("failed to build the HTTP client");
  // The chain stops at the first refused option, and the lock callbacks are in place before any
  // kind of data is shared.
  bool set =
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &SharedSessions::lock) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &SharedSessions::unlock) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_USERDATA, sessions.get()) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
  if (!set) return make_error("failed to build the HTTP client");
  return sessions;
}

util::Mutex& SharedSessions::mutex_for(curl_lock_data data) {
  auto index = static_cast<std::size_t>(data);
  // An index past the array falls back to the first mutex, so lock and unlock still agree on one.
  return mutexes_[index < mutexes_.size() ? index : 0];
}

// libcurl pairs each lock with an unlock of the same data, in another call: the analysis cannot
// follow that.
void SharedSessions::lock(CURL*, curl_lock_data data, curl_lock_access,
                          void* self) NO_THREAD_SAFETY_ANALYSIS {
  static_cast<SharedSessions*>(self)->mutex_for(data).lock();
}

void SharedSessions::unlock(CURL*, curl_lock_data data, void* self) NO_THREAD_SAFETY_ANALYSIS {
  static_cast<SharedSessions*>(self)->mutex_for(data).unlock();
}

}  // namespace tessel::net
