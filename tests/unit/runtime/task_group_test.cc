/*
 * Drives task groups with tasks that block on a channel nobody sends to, so a test can finish only
 * when the group's stop reaches them. Each blocked task raises a shared counter on its way out;
 * reading it after the join, or after the group's destruction, shows that the group both stopped
 * its tasks and waited for them. The last test works on stop sources and callbacks alone, without
 * threads.
 */
#include "runtime/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>

#include "runtime/channel.h"

namespace tessel::runtime {
namespace {

// Waits for nothing but the group's stop: a channel that never gets an item.
Result<void> wait_for_stop(const StopToken& stop, std::atomic<int>& stopped) {
  // The sender stays in scope although nothing is sent, so the receive cannot end because the
  // other side went away.
  auto [sender, receiver] = make_channel<int>(1);
  (void)receiver.receive(stop);
  ++stopped;
  return make_error("stopped");
}

TEST(TaskGroup, TheFirstFailureStopsAndJoinsTheOthers) {
  struct Case {
    std::string name;
    std::function<Result<void>()> failing;
    std::string reported;
  };
  const Case cases[] = {
      {"an error returned", [] { return Result<void>(make_error("disk full")); }, "disk full"},
      {"an exception", []() -> Result<void> { throw std::runtime_error("bad alloc"); },
       "task ended abnormally: bad alloc"},
  };
  for (const auto& c : cases) {
    // Declared before the group, so it is destroyed after it: tasks hold it by reference and may
    // still count while the group's destructor joins them, also when an ASSERT leaves the test
    // early.
    std::atomic<int> stopped = 0;
    TaskGroup group;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(
          group.spawn([&, stop = group.stop_token()] { return wait_for_stop(stop, stopped); }));
    }
    ASSERT_TRUE(group.spawn(c.failing));
    auto joined = group.join();
    ASSERT_FALSE(joined) << c.name;
    // Their own "stopped" came after: the group reports what caused the stop.
    EXPECT_EQ(joined.message(), c.reported) << c.name;
    EXPECT_EQ(stopped.load(), 3) << c.name;
  }
}

TEST(TaskGroup, AThreadThatCannotStartFailsTheGroupAndStopsTheRest) {
  int starts = 0;
  std::atomic<int> stopped = 0;
  TaskGroup group({}, [&starts] {
    // The hook runs on each spawn: the first call makes `starts` 1 and passes, the second makes it
    // 2 and throws as a refused thread would.
    if (++starts == 2)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  ASSERT_TRUE(group.spawn([&, stop = group.stop_token()] { return wait_for_stop(stop, stopped); }));
  EXPECT_FALSE(group.spawn([] {}));
  auto joined = group.join();
  ASSERT_FALSE(joined);
  // Only the prefix is compared, since the rest is the system's own error text.
  EXPECT_TRUE(joined.message().starts_with("cannot start a thread: ")) << joined.message();
  EXPECT_EQ(stopped.load(), 1);
}

TEST(TaskGroup, StopsWithItsParentAndJoinsWhenDestroyed) {
  std::atomic<int> stopped = 0;
  StopSource run;
  {
    TaskGroup group(run.token());
    ASSERT_TRUE(
        group.spawn([&, stop = group.stop_token()] { return wait_for_stop(stop, stopped); }));
    run.request_stop();
  }
  EXPECT_EQ(stopped.load(), 1);
  std::atomic<int> left = 0;
  {
    TaskGroup group;
    ASSERT_TRUE(group.spawn([&, stop = group.stop_token()] { return wait_for_stop(stop, left); }));
  }  // nobody asked: the destructor stops it
  EXPECT_EQ(left.load(), 1);
}

TEST(Stop, CallbacksRunOnceOnTheRequestOrAtOnceWhenLate) {
  StopSource source;
  int early = 0, late = 0, dropped = 0;
  StopCallback first(source.token(), [&] { ++early; });
  {
    // Its scope ends before the request, which unregisters it, so `dropped` stays 0.
    StopCallback gone(source.token(), [&] { ++dropped; });
  }
  EXPECT_EQ(early, 0);
  EXPECT_TRUE(source.request_stop());
  EXPECT_FALSE(source.request_stop());
  // Registered after the stop, so the constructor itself runs the callback.
  StopCallback second(source.token(), [&] { ++late; });
  EXPECT_EQ(early, 1);
  EXPECT_EQ(late, 1);
  EXPECT_EQ(dropped, 0);
  EXPECT_TRUE(source.token().stop_requested());
  // A default token belongs to no source and reports no stop.
  EXPECT_FALSE(StopToken().stop_requested());
}

}  // namespace
}  // namespace tessel::runtime
