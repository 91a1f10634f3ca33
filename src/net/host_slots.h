// HostSlots: how many requests may be under way to one host (scheme, name and port) at once, so
// that however many downloads run, a server never sees more connections of ours than that. A
// request over the limit waits for a slot. Thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "runtime/stop.h"
#include "util/mutex.h"
#include "util/result.h"

namespace tessel::net {

inline constexpr std::size_t kMaxConnectionsPerHost = 16;

// "https://example.com:443" for any address on that host; the address itself when it has none.
std::string host_key(std::string_view url);

class HostSlots {
 public:
  explicit HostSlots(std::size_t per_host = kMaxConnectionsPerHost) : per_host_(per_host) {}

  // A slot held for a request; given back when destroyed.
  class Slot {
   public:
    Slot(HostSlots* slots, std::string host) : slots_(slots), host_(std::move(host)) {}
    Slot(Slot&& other) noexcept : slots_(other.slots_), host_(std::move(other.host_)) {
      other.slots_ = nullptr;
    }
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (slots_ != nullptr) slots_->release(host_);
    }

   private:
    HostSlots* slots_;
    std::string host_;
  };

  // Waits for a slot of the host of `url`; fails with "transfer cancelled" once `stop` is
  // requested.
  Result<Slot> acquire(std::string_view url, const runtime::StopToken& stop) EXCLUDES(mutex_);

 private:
  void release(const std::string& host) EXCLUDES(mutex_);

  const std::size_t per_host_;
  util::Mutex mutex_;
  util::CondVar changed_{mutex_};
  std::map<std::string, std::size_t> in_use_ GUARDED_BY(mutex_);
};

}  // namespace tessel::net
