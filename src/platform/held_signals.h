// HeldSignals: while one lives, SIGTERM, SIGHUP and SIGINT do not end the process; one that
// arrives then is acted on, as it would have been, once the last HeldSignals goes. For work that
// must not be cut in two, such as swapping an installation's entries. Thread-safe.
#pragma once

namespace tessel::platform {

class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

// Waits until no HeldSignals lives: ending the process from another thread must not cut such
// work in two either.
void wait_for_held_signals();

}  // namespace tessel::platform
