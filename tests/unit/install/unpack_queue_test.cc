/*
 * Checks a queue that holds submitted jobs back until open() and then hands each job's Result to
 * whoever waits on its slot. The jobs count themselves in atomics, because they may run on other
 * threads than the test that reads the counts.
 */
#include "install/unpack_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tessel::install {
namespace {

TEST(UnpackQueue, NothingRunsBeforeItOpensAndEachOutcomeReachesItsSlot) {
  std::atomic<int> ran = 0;
  UnpackQueue queue(2);
  queue.submit(1, [&] {
    ++ran;
    return Result<void>(make_error("archive 1 is damaged"));
  });
  queue.submit(0, [&] {
    ++ran;
    return Result<void>();
  });
  // Gives a job that started too early time to raise the counter; without the pause the zero below
  // would prove little.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ran.load(), 0);
  queue.open();
  EXPECT_TRUE(queue.wait(0));
  auto damaged = queue.wait(1);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.message(), "archive 1 is damaged");
  EXPECT_EQ(ran.load(), 2);
  EXPECT_FALSE(queue.wait(2)) << "nothing was submitted for it: no wait for ever";
}

TEST(UnpackQueue, NeverRunsMoreJobsAtOnceThanItHasWorkers) {
  std::atomic<int> running = 0, most = 0;
  UnpackQueue queue(2);
  for (std::size_t slot = 0; slot < 6; ++slot) {
    queue.submit(slot, [&] {
      int now = ++running;
      // A failed exchange reloads seen, so most only ever grows, even when two jobs try to raise
      // it together.
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --running;
      return Result<void>();
    });
  }
  queue.open();
  for (std::size_t slot = 0; slot < 6; ++slot) EXPECT_TRUE(queue.wait(slot));
  EXPECT_LE(most.load(), 2);
}

TEST(UnpackQueue, GoesOnWhereNoWorkerCouldStart) {
  // The callback throws what std::thread throws when no thread can be started; the job must still
  // yield its result.
  UnpackQueue queue(2, [] { throw std::system_error(EAGAIN, std::generic_category()); });
  queue.submit(0, [] { return Result<void>(); });
  queue.open();
  EXPECT_TRUE(queue.wait(0));
}

TEST(UnpackQueue, JobsNeverBegunAreDroppedWithTheQueue) {
  std::atomic<int> ran = 0;
  {
    UnpackQueue queue(1);
    queue.submit(0, [&] {
      ++ran;
      return Result<void>();
    });
  }
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace tessel::install
