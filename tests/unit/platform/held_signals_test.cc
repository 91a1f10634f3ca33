#include "platform/held_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

namespace tessel::platform {
namespace {

// Each signal that arrives while held ends the process only once the hold is over; in a child
// process, so that it may end.
TEST(HeldSignals, ASignalThatArrivesWhileHeldActsOnceTheHoldEnds) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      {
        HeldSignals held;
        ::raise(signal);
        // Still here: the work under the hold goes on to its end.
        (void)!::write(pipe_fds[1], "x", 1);
      }
      _exit(0);  // not reached: the signal acts first
    }
    ::close(pipe_fds[1]);
    char done = 0;
    EXPECT_EQ(::read(pipe_fds[0], &done, 1), 1) << signal;
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal;
    EXPECT_EQ(WTERMSIG(status), signal);
  }
}

TEST(HeldSignals, EndingTheProcessWaitsForTheHoldToEnd) {
  std::atomic<bool> released = false;
  std::optional<HeldSignals> held;
  held.emplace();
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    released = true;
    held.reset();
  });
  wait_for_held_signals();
  EXPECT_TRUE(released.load());
  holder.join();
}

}  // namespace
}  // namespace tessel::platform
