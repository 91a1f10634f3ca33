#include "runtime/stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace tessel::runtime {
namespace {

// What happened, in order, whichever thread said it.
class Events {
 public:
  void add(const std::string& what) {
    std::lock_guard lock(mutex_);
    text_ += text_.empty() ? what : ", " + what;
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

std::string which_thread(std::thread::id expected) {
  return std::this_thread::get_id() == expected ? "on the same thread" : "on another thread";
}

// A registration destroyed on one thread while a request runs its callback on another.
void destroyed_while_running_elsewhere(Events& events) {
  StopSource source;
  std::latch begun(1);
  std::binary_semaphore may_end(0);
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> captured = witness;
  auto registration = std::make_unique<StopCallback>(
      source.token(), [&events, &begun, &may_end, witness = std::move(witness)] {
        events.add("callback begins");
        begun.count_down();
        may_end.acquire();
        events.add("callback ends");
      });
  std::thread requester([&source] { source.request_stop(); });
  begun.wait();
  std::thread destroyer([&] {
    registration.reset();
    events.add("registration gone");
    if (captured.expired()) events.add("its captures gone");
  });
  // Most likely the destroyer is waiting by now; the order holds either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  may_end.release();
  destroyer.join();
  requester.join();
}

void destroyed_inside_its_callback(Events& events) {
  StopSource source;
  std::optional<StopCallback> registration;
  registration.emplace(source.token(), [&] {
    events.add("callback begins");
    registration.reset();
    events.add("registration gone");
  });
  source.request_stop();
  events.add("request returns");
}

// The callback's captures hold the only reference to the object that holds its registration:
// they go after it ran, which destroys the registration from within the request.
void owned_by_its_callback(Events& events) {
  struct Owner {
    std::optional<StopCallback> registration;
  };
  StopSource source;
  auto owner = std::make_shared<Owner>();
  std::weak_ptr<Owner> watched = owner;
  owner->registration.emplace(source.token(), [&events, owner] { events.add("callback runs"); });
  owner.reset();
  source.request_stop();
  if (watched.expired()) events.add("owner gone");
}

// A registration dropped before any stop, whose callback's captures hold the only reference to
// another registration on the same source.
void dropped_owning_another(Events& events) {
  StopSource source;
  auto other = std::make_shared<StopCallback>(source.token(), [&] { events.add("other runs"); });
  std::weak_ptr<StopCallback> watched = other;
  {
    StopCallback dropped(source.token(), [&events, other] { events.add("dropped runs"); });
    other.reset();
  }
  if (watched.expired()) events.add("other gone");
  source.request_stop();
}

// The callback ends the object that holds the source being requested and the registration.
void ends_the_source_owner(Events& events) {
  struct Run {
    StopSource source;
    std::optional<StopCallback> registration;
  };
  auto run = std::make_unique<Run>();
  auto* requested = &run->source;
  run->registration.emplace(run->source.token(), [&] {
    run.reset();
    events.add("owner gone");
  });
  requested->request_stop();
  events.add("request returns");
}

void registered_after_the_stop(Events& events) {
  StopSource source;
  source.request_stop();
  auto registering = std::this_thread::get_id();
  StopCallback late(source.token(),
                    [&] { events.add("runs at once " + which_thread(registering)); });
  events.add("constructor returns");
}

// root <- middle <- tail: a request at the root reaches the tail, on the requesting thread.
void chain_from_the_root(Events& events) {
  StopSource root;
  LinkedStopSource middle(root.token());
  LinkedStopSource tail(middle.token());
  std::thread::id requesting;
  StopCallback at_tail(tail.token(), [&] { events.add("tail stops " + which_thread(requesting)); });
  std::thread requester([&] {
    requesting = std::this_thread::get_id();
    root.request_stop();
  });
  requester.join();
  if (middle.stop_requested()) events.add("middle stopped");
}

void chain_from_the_middle(Events& events) {
  StopSource root;
  LinkedStopSource middle(root.token());
  LinkedStopSource tail(middle.token());
  middle.request_stop();
  if (tail.stop_requested()) events.add("tail stopped");
  if (!root.stop_requested()) events.add("root goes on");
}

// A link destroyed while the root's request runs it: the destruction waits for it, and the
// request goes on past it.
void chain_link_destroyed_while_it_runs(Events& events) {
  StopSource root;
  auto middle = std::make_unique<LinkedStopSource>(root.token());
  std::latch begun(1);
  std::binary_semaphore may_end(0);
  std::atomic<bool> ended = false, next_ran = false;
  StopCallback first_of_middle(middle->token(), [&] {
    begun.count_down();
    may_end.acquire();
    ended = true;
  });
  StopCallback after_middle(root.token(), [&] { next_ran = true; });
  std::thread requester([&root] { root.request_stop(); });
  begun.wait();
  std::thread destroyer([&] {
    middle.reset();
    if (ended) events.add("link gone once it ran");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  may_end.release();
  destroyer.join();
  requester.join();
  if (next_ran) events.add("root's next callback ran");
}

TEST(Stop, CallbacksAgainstTheirRegistrationsAndChains) {
  struct Case {
    std::string name;
    std::function<void(Events&)> scenario;
    std::string expected;
  };
  const Case cases[] = {
      {"destroyed while it runs on another thread", destroyed_while_running_elsewhere,
       "callback begins, callback ends, registration gone, its captures gone"},
      {"destroyed inside its own callback", destroyed_inside_its_callback,
       "callback begins, registration gone, request returns"},
      {"owned by its own callback's captures", owned_by_its_callback, "callback runs, owner gone"},
      {"dropped before the stop, owning another registration", dropped_owning_another,
       "other gone"},
      {"the callback ends the source's owner", ends_the_source_owner,
       "owner gone, request returns"},
      {"registered after the stop", registered_after_the_stop,
       "runs at once on the same thread, constructor returns"},
      {"a chain stopped at its root", chain_from_the_root,
       "tail stops on the same thread, middle stopped"},
      {"a chain stopped in its middle", chain_from_the_middle, "tail stopped, root goes on"},
      {"a chain's link destroyed while the root runs it", chain_link_destroyed_while_it_runs,
       "link gone once it ran, root's next callback ran"},
  };
  for (const auto& c : cases) {
    Events events;
    c.scenario(events);
    EXPECT_EQ(events.text(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tessel::runtime
