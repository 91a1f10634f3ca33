/*
 * Limits simultaneous transfers per scheme, host and port: acquire waits until the key's count is
 * below per_host_, and release lowers it and wakes the waiters.
 */
#include "net/host_slots.h"

#include "net/curl_handles.h"
#include "runtime/stop_aware_lock.h"

namespace tessel::net {

std::string host_key(std::string_view url) {
  CurlUrl handle(curl_url());
  std::string text(url);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return text;
  }
  return url_part(handle.get(), CURLUPART_SCHEME) + "://" + url_part(handle.get(), CURLUPART_HOST) +
         ":" + url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

Result<HostSlots::Slot> HostSlots::acquire(std::string_view url, const runtime::StopToken& stop) {
  auto host = host_key(url);
  runtime::StopAwareLock lock(mutex_, changed_, stop);
  lock.wait([&]() REQUIRES(mutex_) { return in_use_[host] < per_host_; });
  // Checked before counting, so a cancelled caller holds no slot.
  if (stop.stop_requested()) return make_error("transfer cancelled");
  ++in_use_[host];
  return Slot(this, std::move(host));
}

void HostSlots::release(const std::string& host) {
  util::MutexLock lock(mutex_);
  if (auto found = in_use_.find(host); found != in_use_.end() && --found->second == 0) {
    in_use_.erase(found);
  }
  // Waiters for different hosts share changed_, so waking just one could pick a host that is still
  // full.
  changed_.notify_all();
}

}  // namespace tessel::net
