/*
 * Checks that a digest built while a file is being downloaded equals the digest of the finished
 * bytes. The tests write pieces through a SharedFile and report each one's offset and length to
 * PrefixDigest, which is handed no bytes, then ask finish for the result at the full size. The
 * reference value comes from a separate Hasher fed the whole content in one update. One test
 * replays fixed orders of pieces on one thread, the other reports from several threads at once.
 */
#include "download/prefix_digest.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tessel::download {
namespace {

using testing::TempDir;
using util::DigestKind;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kSize = 3 * kMiB + 5;  // blocks of the read-back end mid-file

std::string content() {
  std::string bytes(kSize, '\0');
  // The pattern repeats every 251 bytes, which doesn't divide a power of two, so a block hashed
  // from the wrong MiB changes the digest.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
  return bytes;
}

// A range task's write: the file's final bytes, or others that a later write replaces.
struct Step {
  std::uint64_t offset;
  std::uint64_t length;
  bool stale = false;
};

// Pieces reported in the order a download may report them, each after its bytes are written.
TEST(PrefixDigest, HashesEachByteOnceItIsFinal) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    bool digest;  // whether one comes out
    bool stopped = false;
  };
  // In the overlapping row, 1000-4999 and 3000-8999 wait until 0-999 arrives, which takes the
  // prefix to 9000, where the last piece starts. In the gap row, byte 1048576 is not reported, so
  // no digest may come out.
  const Case cases[] = {
      {"in order", {{0, kMiB}, {kMiB, kSize - kMiB}}, true},
      {"later ranges first, then a jump over blocks",
       {{2 * kMiB, kSize - 2 * kMiB}, {kMiB, kMiB}, {0, kMiB}},
       true},
      {"overlapping and repeated pieces ahead of the prefix",
       {{1000, 4000}, {3000, 6000}, {3000, 6000}, {0, 1000}, {9000, kSize - 9000}},
       true},
      {"pieces touching on both sides", {{0, 10}, {20, 10}, {10, 10}, {30, kSize - 30}}, true},
      {"a range written again before the prefix reaches it",
       {{2 * kMiB, kSize - 2 * kMiB, true}, {2 * kMiB, kSize - 2 * kMiB}, {0, 2 * kMiB}},
       true},
      {"empty pieces", {{0, 0}, {0, kSize}, {kSize, 0}}, true},
      {"bytes written again after they were hashed",
       {{0, kMiB}, {kMiB, kSize - kMiB}, {0, 10, true}},
       false},
      {"a gap", {{0, kMiB}, {kMiB + 1, kSize - kMiB - 1}}, false},
      {"a stopped download", {{0, kSize}}, false, true},
  };
  const auto bytes = content();
  for (auto kind : {DigestKind::md5_hex, DigestKind::sha512_base64}) {
    // Of the bytes the file ends with, so a stale byte hashed would show.
    auto hasher = util::Hasher::start(kind);
    ASSERT_TRUE(hasher && hasher->update(bytes));
    const auto expected = *hasher->finish();
    for (const auto& c : cases) {
      // A new file for each case keeps bytes of an earlier case from filling a gap.
      TempDir dir;
      auto path = dir / "file";
      auto file = SharedFile::create(path);
      ASSERT_TRUE(file) << file.message();
      runtime::StopSource stop;
      // The stop comes before start, which must still succeed; the failure is expected from
      // finish.
      if (c.stopped) stop.request_stop();
      auto started = PrefixDigest::start(kind, *file, stop.token());
      ASSERT_TRUE(started) << started.message();
      auto& digest = *started;

      for (const auto& step : c.steps) {
        auto written =
            step.stale ? std::string(step.length, '!') : bytes.substr(step.offset, step.length);
        ASSERT_TRUE((*file)->write_at(step.offset, written));
        digest->written({.offset = step.offset, .length = step.length});
      }
      auto computed = digest->finish(kSize);

      // Ends the test on a mismatch, so the dereference below is reached only with a value.
      ASSERT_EQ(computed.ok(), c.digest) << c.name << ": " << (computed ? "" : computed.message());
      if (c.digest) {
        EXPECT_EQ(*computed, expected) << c.name;
      }
    }
  }
}

// The range tasks report at the same time; whichever extends the prefix hashes, once.
TEST(PrefixDigest, TakesPiecesFromSeveralThreadsAtOnce) {
  const auto bytes = content();
  auto hasher = util::Hasher::start(DigestKind::md5_hex);
  ASSERT_TRUE(hasher && hasher->update(bytes));
  const auto expected = *hasher->finish();
  TempDir dir;
  auto file = SharedFile::create(dir / "file");
  ASSERT_TRUE(file) << file.message();
  auto digest = PrefixDigest::start(DigestKind::md5_hex, *file, {});
  ASSERT_TRUE(digest) << digest.message();

  constexpr std::uint64_t kRanges = 4;
  constexpr std::uint64_t kPiece = 64 * 1024;
  // Rounded up, so four ranges cover the file: 3145736 / 4 = 786434 bytes each, and the last is
  // cut to 786431 by the min below.
  const std::uint64_t range_size = (kSize + kRanges - 1) / kRanges;
  std::vector<std::thread> ranges;
  for (std::uint64_t range = 0; range < kRanges; ++range) {
    // The range number is copied because the loop changes it; what is captured by reference
    // outlives the threads, which are joined below.
    ranges.emplace_back([&, range] {
      auto end = std::min(kSize, (range + 1) * range_size);
      for (auto offset = range * range_size; offset < end; offset += kPiece) {
        auto length = std::min(kPiece, end - offset);
        // A failed assertion here leaves only this thread's lambda, so its remaining pieces go
        // unreported.
        ASSERT_TRUE((*file)->write_at(offset, bytes.substr(offset, length)));
        (*digest)->written({.offset = offset, .length = length});
      }
    });
  }
  // Every report must be in before finish is called.
  for (auto& range : ranges) range.join();
  auto computed = (*digest)->finish(kSize);
  ASSERT_TRUE(computed) << computed.message();
  EXPECT_EQ(*computed, expected);
}

}  // namespace
}  // namespace tessel::download
