#include "platform/held_signals.h"

#include <signal.h>

#include <array>
#include <atomic>

#include "util/mutex.h"

namespace tessel::platform {
namespace {

constexpr std::array<int, 3> kHeld = {SIGTERM, SIGHUP, SIGINT};

// The process has one set of signal actions, so the holders share one state.
util::Mutex holders_mutex;
util::CondVar holders_gone{holders_mutex};
int holders GUARDED_BY(holders_mutex) = 0;
// While holders > 0.
std::array<struct sigaction, kHeld.size()> saved GUARDED_BY(holders_mutex){};
std::atomic<int> arrived{0};  // written by the handler
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_signal(int signal) {
  arrived.store(signal);
}

}  // namespace

HeldSignals::HeldSignals() {
  util::MutexLock lock(holders_mutex);
  if (holders++ > 0) return;
  arrived.store(0);
  struct sigaction note {};
  note.sa_handler = note_signal;
  note.sa_flags = SA_RESTART;
  sigemptyset(&note.sa_mask);
  for (std::size_t i = 0; i < kHeld.size(); ++i) ::sigaction(kHeld[i], &note, &saved[i]);
}

HeldSignals::~HeldSignals() {
  int signal = 0;
  {
    util::MutexLock lock(holders_mutex);
    if (--holders > 0) return;
    for (std::size_t i = 0; i < kHeld.size(); ++i) ::sigaction(kHeld[i], &saved[i], nullptr);
    signal = arrived.exchange(0);
    holders_gone.notify_all();
  }
  // With the earlier actions back, the signal does what it would have done.
  if (signal != 0) ::raise(signal);
}

void wait_for_held_signals() {
  util::MutexLock lock(holders_mutex);
  while (holders != 0) holders_gone.wait();
}

}  // namespace tessel::platform
