/*
 * Covers single tasks with a handle and the runtime that owns many tasks by name. A task's handle
 * gives its value, or an error built from the exception that ended it, and waits for the thread
 * when it is dropped unjoined. The runtime is checked through its side effects: one counter sums
 * what its tasks did once all are joined.
 */
#include "runtime/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <system_error>

#include "runtime/channel.h"
#include "runtime/task_runtime.h"

namespace tessel::runtime {
namespace {

TEST(Task, JoinGivesTheValueOrTheAbnormalEnd) {
  auto ok = Task<int>::spawn([] { return 42; });
  auto thrown = Task<int>::spawn([]() -> int { throw std::runtime_error("disk full"); });
  auto nothing = Task<void>::spawn([] {});

  auto value = ok.join();
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 42);
  auto failure = thrown.join();
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.message(), "task ended abnormally: disk full");
  EXPECT_TRUE(nothing.join());
}

TEST(Task, DroppedHandleWaitsForItsThread) {
  std::atomic<bool> finished{false};
  {
    auto task = Task<void>::spawn([&] {
      // Long enough that a handle which did not wait would very likely let the check below run
      // first.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = true;
    });
  }
  EXPECT_TRUE(finished);
}

TEST(Task, AThreadThatCannotBeCreatedFailsTheJoinAndReleasesTheBody) {
  auto [sender, receiver] = make_channel<int>(1);
  std::atomic<bool> ran{false};
  auto refuse = [] {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  // The second argument runs in place of a normal thread start and throws. The body owns the
  // receiver by move, so destroying the body is what closes the channel.
  auto task = Task<void>::spawn(
      [&ran, rx = std::move(receiver)]() mutable {
        ran = true;
        (void)rx.receive();
      },
      refuse);

  EXPECT_FALSE(task.started());
  // The body, and the receiver it held, are gone: nobody is left to wait for.
  EXPECT_FALSE(sender.send(1));
  auto joined = task.join();
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.message(), "cannot start a thread: Resource temporarily unavailable");
  EXPECT_FALSE(ran);
}

TEST(TaskRuntime, RunsMoveOnlyTasksAndSurvivesThrowingOnes) {
  std::atomic<int> runs{0};
  TaskRuntime tasks;
  auto token = std::make_unique<int>(7);
  tasks.spawn("move-only", [&runs, token = std::move(token)] { runs += *token; });
  tasks.spawn("thrower", [] { throw std::runtime_error("bad"); });
  for (int i = 0; i < 20; ++i) tasks.spawn("counter", [&runs] { ++runs; });
  tasks.join_all();
  // 7 from the move-only task plus 20 from the counters; the thrower adds nothing and must not
  // keep the others from running.
  EXPECT_EQ(runs, 27);
  EXPECT_EQ(tasks.unfinished(), 0u);
}

}  // namespace
}  // namespace tessel::runtime
