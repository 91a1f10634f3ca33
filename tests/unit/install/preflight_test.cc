/*
 * Pins what an installation finds out before it downloads anything. A table of feeds goes through
 * the digest check, the file name check and the room calculation, in that order, and stops at the
 * first failure. The sizes of files already cached are passed in as data there, so no disk is
 * touched; a separate test reads them from a real folder.
 */
#include "install/preflight.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tessel::install {
namespace {

// A case with an error has just its message compared, so its byte counts are left out.
struct Case {
  std::string name;
  std::vector<parser::Component> components;
  CachedSizes cached;
  // The first check's failure, or else the room the downloads need and what they free.
  std::string error;
  std::uint64_t bytes = 0;
  // Counts just the cached files that a download will replace.
  std::uint64_t reclaimed = 0;
};

// The checks in the order an installation makes them.
Result<SpaceNeed> preflight(const parser::Config& feed, const CachedSizes& cached) {
  // The first failing check decides the message, so the cases about file names carry digests to
  // get past this one.
  if (auto checked = check_digests(feed); !checked) return checked.error();
  if (auto distinct = check_distinct_file_names(feed); !distinct) return distinct.error();
  return download_room(feed, "/cache", cached);
}

TEST(Preflight, DigestsNamesAndRoomBeforeAnyDownload) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // With engine.7z cached at 25 bytes, the downloads still need 30 + 70 = 100 and free 25;
  // other.7z is no download's target, so its 1000 bytes do not count. At the top of the range,
  // kMax + 2 stays kMax.
  const Case cases[] = {
      {.name = "digests and distinct names",
       .components = {{.role = "engine", .url = "http://h/engine.7z", .md5 = "d", .size = 30},
                      {.role = "installer", .url = "https://h/App.zip", .md5 = "d", .size = 70}},
       .bytes = 100},
      {.name = "no digest over https is installed unchecked",
       .components = {{.role = "installer", .url = "https://h/App.zip", .size = 5}},
       .bytes = 5},
      {.name = "no digest over plain http",
       .components = {{.role = "engine", .url = "https://h/e.7z", .size = 1},
                      {.role = "lib", .url = "HTTP://h/lib.7z", .size = 1}},
       .error = "lib has no digest and its address is plain http"},
      {.name = "two downloads to one file, whatever the case",
       .components = {{.role = "engine", .url = "https://h/a/Engine.7z", .md5 = "d"},
                      {.role = "engine2", .url = "https://h/b/engine.7z", .md5 = "d"}},
       .error = "components engine and engine2 would both download to engine.7z"},
      {.name = "a download replaces the cache's file at its path",
       .components = {{.role = "engine", .url = "https://h/engine.7z", .md5 = "d", .size = 30},
                      {.role = "installer", .url = "https://h/App.zip", .md5 = "d", .size = 70}},
       .cached = {{"engine.7z", 25}, {"other.7z", 1000}},
       .bytes = 100,
       .reclaimed = 25},
      {.name = "an address without a file name is left to its download",
       .components = {{.role = "engine", .url = "https://h/", .md5 = "d", .size = 3},
                      {.role = "lib", .url = "https://h/", .md5 = "d", .size = 4}},
       .bytes = 7},
      {.name = "sizes beyond any disk do not wrap",
       .components = {{.role = "engine", .url = "https://h/e.7z", .md5 = "d", .size = kMax},
                      {.role = "installer", .url = "https://h/App.zip", .md5 = "d", .size = 2}},
       .bytes = kMax},
  };
  for (const auto& c : cases) {
    auto need = preflight({.componments = c.components}, c.cached);
    if (!c.error.empty()) {
      ASSERT_FALSE(need) << c.name;
      EXPECT_EQ(need.message(), c.error) << c.name;
      // A refusal holds no SpaceNeed, so the reads below must not be reached.
      continue;
    }
    ASSERT_TRUE(need) << c.name << ": " << need.message();
    EXPECT_EQ(need->folder, "/cache") << c.name;
    EXPECT_EQ(need->bytes, c.bytes) << c.name;
    EXPECT_EQ(need->reclaimed, c.reclaimed) << c.name;
  }
}

TEST(Preflight, TheCachedSizesAreThoseAtTheDownloadsPaths) {
  testing::TempDir cache;
  testing::write_file(cache / "engine.7z", "12345");
  testing::write_file(cache / "unrelated.7z", "123");
  parser::Config feed{.componments = {{.role = "engine", .url = "https://h/x/engine.7z"},
                                      {.role = "lib", .url = "https://h/lib.7z"}}};
  // lib.7z is not cached yet and unrelated.7z belongs to no component, so one entry remains, with
  // the five bytes written above.
  EXPECT_EQ(cached_sizes(feed, cache.path()), (CachedSizes{{"engine.7z", 5}}));
}

}  // namespace
}  // namespace tessel::install
