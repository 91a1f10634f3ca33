#include "platform/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tessel::platform {
namespace {

constexpr std::array<int, 3> kStopSignals = {SIGTERM, SIGINT, SIGHUP};

// Where the handler writes: signal actions are the process's, so this is too.
std::atomic<int> signal_pipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Any thread may take the signal (libraries start threads of their own before main), so the
// handler only passes it on, with what is safe in a handler.
extern "C" void pass_on_signal(int signal) {
  int saved = errno;
  unsigned char number = static_cast<unsigned char>(signal);
  if (int fd = signal_pipe.load(); fd >= 0) (void)::write(fd, &number, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int signal)> on_signal)
    : on_signal_(std::move(on_signal)) {
  int ends[2];
  if (::pipe(ends) != 0) return;  // the signals then act as they always did
  read_end_ = util::UniqueFd(ends[0]);
  write_end_ = util::UniqueFd(ends[1]);
  // No child may keep the pipe.
  for (int fd : ends) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  signal_pipe.store(write_end_.get());
  struct sigaction pass {};
  pass.sa_handler = pass_on_signal;
  pass.sa_flags = SA_RESTART;
  sigemptyset(&pass.sa_mask);
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    ::sigaction(kStopSignals[i], &pass, &previous_[i]);
  }
  watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() {
  if (!watcher_.joinable()) return;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    ::sigaction(kStopSignals[i], &previous_[i], nullptr);
  }
  signal_pipe.store(-1);
  // A zero is no signal: it ends the watcher.
  unsigned char end = 0;
  (void)::write(write_end_.get(), &end, 1);
  watcher_.join();
}

void StopSignals::watch() {
  for (;;) {
    unsigned char number = 0;
    auto got = ::read(read_end_.get(), &number, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || number == 0) return;
    int none = 0;
    if (caught_.compare_exchange_strong(none, number)) on_signal_(number);
  }
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace tessel::platform
