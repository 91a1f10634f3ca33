#include "download/range_scheduler.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

namespace tessel::download {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(RangePlan, SplitsForTheConnectionsBetweenTheSmallestAndTheLargestPiece) {
  struct Case {
    std::optional<std::uint64_t> size;
    PieceLimits limits;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;  // first and last byte
    std::uint32_t connections;
    bool open = false;
  };
  const PieceLimits standard;  // four connections, pieces of 2 to 16 MiB
  const PieceLimits unbounded{.max_piece = 0};
  const Case cases[] = {
      {std::nullopt, standard, {{0, 0}}, 4, true},
      {0, standard, {}, 1},
      {1, standard, {{0, 0}}, 1},
      {4 * kMiB - 1, standard, {{0, 4 * kMiB - 2}}, 1},
      {6 * kMiB,
       standard,
       {{0, 2 * kMiB - 1}, {2 * kMiB, 4 * kMiB - 1}, {4 * kMiB, 6 * kMiB - 1}},
       3},
      {40 * kMiB,
       standard,
       {{0, 10 * kMiB - 1},
        {10 * kMiB, 20 * kMiB - 1},
        {20 * kMiB, 30 * kMiB - 1},
        {30 * kMiB, 40 * kMiB - 1}},
       4},
      // Past four pieces of the largest size, more pieces for the same four connections.
      {80 * kMiB,
       standard,
       {{0, 16 * kMiB - 1},
        {16 * kMiB, 32 * kMiB - 1},
        {32 * kMiB, 48 * kMiB - 1},
        {48 * kMiB, 64 * kMiB - 1},
        {64 * kMiB, 80 * kMiB - 1}},
       4},
      // Without a largest piece, four at most; the last takes what the rounding leaves.
      {400 * kMiB + 3,
       unbounded,
       {{0, 100 * kMiB},
        {100 * kMiB + 1, 200 * kMiB + 1},
        {200 * kMiB + 2, 300 * kMiB + 2},
        {300 * kMiB + 3, 400 * kMiB + 2}},
       4},
      {10, {.max_connections = 2, .min_piece = 3}, {{0, 4}, {5, 9}}, 2},
      {10, {.max_connections = 4, .min_piece = 3}, {{0, 3}, {4, 7}, {8, 9}}, 3},
      {10, {.max_connections = 1, .min_piece = 1}, {{0, 9}}, 1},
      {10, {.max_connections = 1, .min_piece = 1, .max_piece = 4}, {{0, 3}, {4, 7}, {8, 9}}, 1},
  };
  for (const auto& c : cases) {
    auto planned = plan_pieces(c.size, c.limits);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
    for (const auto& piece : planned) {
      EXPECT_EQ(piece.open, c.open);
      got.emplace_back(piece.start, piece.open ? 0 : piece.end);
    }
    EXPECT_EQ(got, c.pieces) << c.size.value_or(0);
    EXPECT_EQ(connections_for(planned, c.limits), c.connections) << c.size.value_or(0);
  }
}

// Connections of very different speeds fetch one file; each claims what it would receive per
// step, and one that runs out takes over half of the largest piece still running. Every byte is
// claimed exactly once, and the slow connection's piece is cut.
TEST(RangeScheduler, AnIdleConnectionTakesHalfOfTheLargestPieceAndNoByteTwice) {
  const std::uint64_t size = 1000 * 1000 + 7;
  RangeScheduler scheduler(
      size, PieceLimits{.max_connections = 4, .min_piece = 1000, .min_takeover = 1000});
  const std::uint64_t speeds[] = {1, 7, 30, 200};  // bytes per step, relative
  std::vector<std::optional<RangeScheduler::Assignment>> work(4);
  for (auto& assignment : work) assignment = scheduler.next();
  std::map<std::uint64_t, std::uint64_t> claimed;  // offset -> length
  std::size_t steals = 0;
  for (bool busy = true; busy;) {
    busy = false;
    for (std::size_t c = 0; c < work.size(); ++c) {
      if (!work[c]) continue;
      busy = true;
      auto got = scheduler.claim(work[c]->id, speeds[c] * 97);
      if (got.length > 0) claimed[got.offset] = got.length;
      if (scheduler.done(work[c]->id)) {
        work[c] = scheduler.next();
        if (work[c]) ++steals;
      }
    }
  }
  std::uint64_t next = 0;
  for (const auto& [offset, length] : claimed) {
    ASSERT_EQ(offset, next) << "a gap or an overlap";
    next = offset + length;
  }
  EXPECT_EQ(next, size);
  EXPECT_TRUE(scheduler.complete());
  EXPECT_EQ(scheduler.written().missing(size).size(), 0u);
  EXPECT_GT(steals, 3u);
}

TEST(RangeScheduler, TakesTheSecondHalfOfTheLargestRunningPiece) {
  RangeScheduler scheduler(100,
                           PieceLimits{.max_connections = 2, .min_piece = 10, .min_takeover = 10});
  auto first = scheduler.next();
  auto second = scheduler.next();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(scheduler.claim(first->id, 10).length, 10u);   // the first piece is at 10 of 0-49
  EXPECT_EQ(scheduler.claim(second->id, 50).length, 50u);  // the second is done
  auto stolen = scheduler.next();
  ASSERT_TRUE(stolen);
  EXPECT_EQ(stolen->offset, 30u);
  EXPECT_EQ(stolen->end, 49u);
  EXPECT_EQ(scheduler.end_of(first->id), 29u);
  // The owner stops at its new end.
  auto cut = scheduler.claim(first->id, 40);
  EXPECT_EQ(cut.offset, 10u);
  EXPECT_EQ(cut.length, 20u);
  EXPECT_TRUE(scheduler.done(first->id));
  // A half smaller than the least worth taking over is not worth a request.
  EXPECT_EQ(scheduler.claim(stolen->id, 1).length, 1u);
  EXPECT_FALSE(scheduler.next());
}

// With no size known the other connections wait for the first answer, then share the file.
TEST(RangeScheduler, UnknownSizeIsSplitOnceTheFirstAnswerGivesIt) {
  RangeScheduler scheduler(std::nullopt,
                           PieceLimits{.max_connections = 2, .min_piece = 10, .min_takeover = 10});
  auto first = scheduler.next();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->end);
  auto waiting = std::async(std::launch::async, [&] { return scheduler.next(); });
  scheduler.size_known(100);
  auto second = waiting.get();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->offset, 50u);
  EXPECT_EQ(scheduler.end_of(first->id), 49u);

  // A server without ranges sends the whole file to the first; the others get nothing.
  RangeScheduler whole(std::nullopt,
                       PieceLimits{.max_connections = 2, .min_piece = 10, .min_takeover = 10});
  auto only = whole.next();
  auto idle = std::async(std::launch::async, [&] { return whole.next(); });
  whole.whole_file(only->id);
  EXPECT_FALSE(idle.get());
  EXPECT_EQ(whole.claim(only->id, 500).length, 500u);
  whole.body_ended(only->id);
  EXPECT_EQ(whole.size(), 500u);
  EXPECT_TRUE(whole.complete());
}

// The first answer's length settles the plan; another one cannot be followed by it.
TEST(RangeScheduler, TheFirstLengthGivenSettlesThePlannedSize) {
  struct Case {
    std::vector<std::optional<std::uint64_t>> answers;
    std::vector<bool> followed;
  };
  const Case cases[] = {
      {{100, 100}, {true, true}},
      {{100, 90}, {true, true}},  // settled: its owner judges the later one
      {{90}, {false}},
      {{std::nullopt, 100}, {false, true}},
  };
  for (const auto& c : cases) {
    RangeScheduler scheduler(100, PieceLimits{});
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      EXPECT_EQ(scheduler.settle_length(c.answers[i]), c.followed[i]) << i;
    }
  }
}

TEST(ByteRanges, JoinsWhatTouchesCutsWhatIsRemovedAndGivesTheGaps) {
  ByteRanges ranges;
  ranges.add(10, 20);
  ranges.add(30, 40);
  ranges.add(20, 25);
  ranges.add(35, 50);
  ranges.add(5, 5);
  using Gaps = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(ranges.missing(60), (Gaps{{0, 10}, {25, 30}, {50, 60}}));
  EXPECT_EQ(ranges.total(), 35u);
  ranges.remove(12, 32);
  EXPECT_EQ(ranges.missing(60), (Gaps{{0, 10}, {12, 32}, {50, 60}}));
  ranges.add(0, 60);
  EXPECT_EQ(ranges.missing(60), Gaps{});
}

}  // namespace
}  // namespace tessel::download
