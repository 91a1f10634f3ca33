#include "platform/held_signals.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tessel::platform {
namespace {

constexpr std::array<int, 3> kHeld = {SIGTERM, SIGHUP, SIGINT};

// The process has one set of signal actions, so the holders share one state.
std::mutex holders_mutex;
std::condition_variable holders_gone;
int holders = 0;                                     // under holders_mutex
std::array<struct sigaction, kHeld.size()> saved{};  // under holders_mutex, while holders > 0
std::atomic<int> arrived{0};                         // written by the handler
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_signal(int signal) {
  arrived.store(signal);
}

}  // namespace

HeldSignals::HeldSignals() {
  std::lock_guard lock(holders_mutex);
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
    std::lock_guard lock(holders_mutex);
    if (--holders > 0) return;
    for (std::size_t i = 0; i < kHeld.size(); ++i) ::sigaction(kHeld[i], &saved[i], nullptr);
    signal = arrived.exchange(0);
  }
  holders_gone.notify_all();
  // With the earlier actions back, the signal does what it would have done.
  if (signal != 0) ::raise(signal);
}

void wait_for_held_signals() {
  std::unique_lock lock(holders_mutex);
  holders_gone.wait(lock, [] { return holders == 0; });
}

}  // namespace tessel::platform
