#include "download/component_download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "download/resume_record.h"
#include "support/feed_text.h"
#include "support/log_capture.h"
#include "support/progress_log.h"
#include "support/temp_dir.h"
#include "support/test_clients.h"
#include "support/test_server.h"
#include "util/digest.h"

namespace tessel::download {
namespace {

using testing::Reply;
using testing::TempDir;
using testing::TestServer;
using testing::write_file;

constexpr const char* kGoodMd5 = "359585ba215c950064d6a38c2bf7a41a";  // of kBody
constexpr const char* kBody = "component archive bytes";
constexpr const char* kWrongMd5 = "00000000000000000000000000000000";

std::string feed_with(const std::string& role, const std::string& md5,
                      const std::string& version = "1.0") {
  return testing::feed_text(
      "1.0.0", {.url = "app.zip", .digest = "x", .size = 1},
      {{.role = role, .version = version, .archive = {.url = "e.7z", .digest = md5, .size = 23}}});
}

class ComponentDownloadTest : public ::testing::Test {
 protected:
  LocalComponent fetch(const std::string& md5, const std::string& path = "/e.7z") {
    parser::Component component{
        .role = "engine", .version = "1.0", .url = server_.url(path), .md5 = md5, .size = size_};
    return download_componment(component, dir_.path(), server_.url("/fallback.yml"),
                               progress_.sender(),
                               {.make_client = testing::test_client_factory(), .cache = cache_});
  }

  std::size_t tries(const std::string& path = "/e.7z") const {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) {
      if (request.path == path && !request.header("Range").empty()) ++count;
    }
    return count;
  }

  TempDir dir_;
  TestServer server_;
  std::uint64_t size_ = 23;  // of kBody
  parser::FeedCache cache_;
  testing::ProgressLog progress_;
};

TEST_F(ComponentDownloadTest, DigestDecidesWhetherATryIsAccepted) {
  server_.serve("/e.7z", Reply{.body = kBody});
  auto body_md5 = *util::calc_digest(write_file(dir_ / "probe", kBody), util::DigestKind::md5_hex);
  ASSERT_EQ(body_md5, kGoodMd5);
  auto upper = std::string(kGoodMd5);
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  struct Case {
    std::string md5;
    bool accepted;
    std::size_t tries;
  };
  // Without a digest the first download is accepted unchecked.
  testing::LogCapture log;
  const Case cases[] = {{"", true, 1}, {kGoodMd5, true, 1}, {upper, true, 1}};
  std::size_t before = 0;
  for (const auto& c : cases) {
    // Not the archive a case before left: that one would be used as it is.
    std::filesystem::remove(dir_ / "e.7z");
    auto record = fetch(c.md5);
    EXPECT_EQ(record.path.has_value(), c.accepted) << c.md5;
    EXPECT_EQ(record.md5, c.md5);
    EXPECT_EQ(record.size, 23u);
    EXPECT_EQ(record.role, "engine");
    EXPECT_EQ(tries() - before, c.tries) << c.md5;
    before = tries();
  }
  EXPECT_THAT(log.lines(), ::testing::Contains("[WARN][tessel] engine has no digest: not checked"));
  // Each request asks for the version as a query, after any query the url already has.
  for (const auto& request : server_.requests()) {
    if (request.path == "/e.7z") {
      EXPECT_EQ(request.target, "/e.7z?t=1.0");
    }
  }
}

// The fallback feed's digest may be of the other kind than the one it replaces. The file in hand
// is checked against it first: when it matches, no third download is needed.
TEST_F(ComponentDownloadTest, SameWrongDigestTwiceAdoptsTheFallbackFeedsDigest) {
  server_.serve("/e.7z", Reply{.body = kBody});
  auto good_sha =
      *util::calc_digest(write_file(dir_ / "probe", kBody), util::DigestKind::sha512_base64);
  auto wrong_sha = std::string(86, 'A') + "==";
  struct Case {
    std::string name;
    std::string feed_digest;
    std::string fallback_digest;
  };
  const Case cases[] = {
      {"MD5 for MD5", kWrongMd5, kGoodMd5},
      {"SHA-512 for MD5", kWrongMd5, good_sha},
      {"MD5 for SHA-512", wrong_sha, kGoodMd5},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto fallback = "/fallback" + std::to_string(n++) + ".yml";
    server_.serve(fallback, feed_with("engine", c.fallback_digest));
    parser::FeedCache cache;
    parser::Component component{.role = "engine",
                                .version = "1.0",
                                .url = server_.url("/e.7z"),
                                .md5 = c.feed_digest,
                                .size = 23};
    auto before = tries();
    auto record =
        download_componment(component, dir_.path(), server_.url(fallback), progress_.sender(),
                            {.make_client = testing::test_client_factory(), .cache = cache});
    ASSERT_TRUE(record.path) << c.name;
    EXPECT_EQ(record.md5, c.fallback_digest) << c.name;
    EXPECT_EQ(tries() - before, 2u) << c.name;
    EXPECT_EQ(server_.count(fallback), 1u) << c.name;
  }
}

TEST_F(ComponentDownloadTest, FallbackFeedWithoutTheRoleEndsTheTries) {
  server_.serve("/e.7z", Reply{.body = kBody});
  server_.serve("/fallback.yml", feed_with("codecs", kGoodMd5));
  auto record = fetch(kWrongMd5);
  EXPECT_FALSE(record.path);
  EXPECT_EQ(record.md5, kWrongMd5);
  EXPECT_EQ(tries(), 2u);
  EXPECT_THAT(record.failure,
              ::testing::HasSubstr(", twice; the fallback feed gave no other digest: the fallback "
                                   "feed " +
                                   server_.url("/fallback.yml") + " lists no engine"));
}

// The fallback feed is asked because the feed's digest is in doubt; its answer counts only for
// the same version, and only with a digest.
TEST_F(ComponentDownloadTest, FallbackEntryOfAnotherVersionOrWithoutDigestIsNotAdopted) {
  server_.serve("/e.7z", Reply{.body = kBody});
  testing::LogCapture log;
  struct Case {
    std::string name;
    std::string version;
    std::string md5;
    std::string why;  // in the record's failure
  };
  const Case cases[] = {
      {"older version", "0.9", kGoodMd5, "the fallback feed has engine 0.9, not 1.0"},
      {"no digest", "1.0", "", "the fallback feed gives engine no digest"}};
  for (const auto& c : cases) {
    parser::FeedCache cache;
    server_.serve("/fallback-" + c.version + ".yml", feed_with("engine", c.md5, c.version));
    auto before = tries();
    parser::Component component{.role = "engine",
                                .version = "1.0",
                                .url = server_.url("/e.7z"),
                                .md5 = kWrongMd5,
                                .size = 23};
    auto record = download_componment(
        component, dir_.path(), server_.url("/fallback-" + c.version + ".yml"), progress_.sender(),
        {.make_client = testing::test_client_factory(), .cache = cache});
    EXPECT_FALSE(record.path) << c.name;
    EXPECT_EQ(record.md5, kWrongMd5) << c.name;
    EXPECT_EQ(tries() - before, 2u) << c.name << ": no try after the refused lookup";
    EXPECT_EQ(log.lines().back(), "[INFO][tessel] end download component engine");
    EXPECT_THAT(log.lines(),
                ::testing::Contains("[ERROR][tessel] get md5 from alternate url error"));
    EXPECT_THAT(record.failure,
                ::testing::EndsWith(", twice; the fallback feed gave no other digest: " + c.why))
        << c.name;
  }
}

// The server's length wins over the feed's size and the digest decides; the record keeps the
// feed's size.
TEST_F(ComponentDownloadTest, ALengthOtherThanTheFeedsIsDownloadedAndTheDigestDecides) {
  testing::LogCapture log;
  server_.serve("/e.7z", Reply{.body = kBody});
  for (std::uint64_t feed_size : {22u, 24u}) {
    size_ = feed_size;
    auto record = fetch(kGoodMd5);
    ASSERT_TRUE(record.path) << feed_size;
    EXPECT_EQ(record.size, feed_size);
    EXPECT_THAT(log.lines(), ::testing::Contains("[WARN][tessel::download] engine: the server has "
                                                 "23 bytes, the feed gives " +
                                                 std::to_string(feed_size)));
  }
  // Each planned on the feed's size first, then on the length the first answer gave.
  EXPECT_EQ(tries(), 4u);
}

TEST_F(ComponentDownloadTest, ASha512DigestIsCheckedInBase64) {
  server_.serve("/e.7z", Reply{.body = kBody});
  auto sha = *util::calc_digest(write_file(dir_ / "probe", kBody), util::DigestKind::sha512_base64);
  EXPECT_TRUE(fetch(sha).path);
  auto lowered = sha;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), ::tolower);
  EXPECT_FALSE(fetch(lowered).path);  // Base64 is case-sensitive
}

// A server that stalls every answer: each try ends at the speed floor, and the archive is
// given up once its stalled tries, whichever ranges and tries they were, have used its budget,
// instead of after every try of every range.
TEST_F(ComponentDownloadTest, AStallingServerUsesTheArchivesBudgetAcrossTries) {
  using namespace std::chrono_literals;
  server_.serve("/slow.7z", Reply{.body = kBody, .stall_after = 1});
  auto slow_clients = [](std::optional<std::uint64_t>) {
    net::ClientSettings settings;
    settings.test_root_certificates = testing::test_ca_pem();
    settings.min_speed_period = 200ms;
    return net::HttpClient::create(std::move(settings));
  };
  parser::Component component{.role = "engine",
                              .version = "1.0",
                              .url = server_.url("/slow.7z"),
                              .md5 = kGoodMd5,
                              .size = size_};
  testing::LogCapture log;

  auto record = download_componment(
      component, dir_.path(), server_.url("/fallback.yml"), progress_.sender(),
      {.make_client = slow_clients, .cache = cache_, .limits = {.stall_budget = 500ms}});

  EXPECT_FALSE(record.path);
  // The budget is spent within the first try's range tries; without it, nine would be made.
  EXPECT_GE(tries("/slow.7z"), 1u);
  EXPECT_LE(tries("/slow.7z"), 3u);
  auto lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("engine is given up: stalled for") != std::string::npos;
  }));
}

TEST_F(ComponentDownloadTest, ThreeFailedDownloadsLeaveNoPath) {
  server_.serve("/gone.7z", Reply{.status = 404});
  auto record = fetch(kGoodMd5, "/gone.7z");
  EXPECT_FALSE(record.path);
  EXPECT_EQ(server_.count("/gone.7z"), 3u);  // one request per try: a 404 is not asked again
}

// A Retry asks nothing for an archive already checked, continues one a run before cut short
// (from where it was cut, if the server still has that version), and downloads again one that
// is not what the feed says (cut short without a record, or another archive under its name).
TEST_F(ComponentDownloadTest, ARetryUsesTheArchivesAlreadyCheckedAndContinuesACutOne) {
  server_.serve("/e.7z", Reply{.body = kBody, .headers = {{"ETag", "\"v1\""}}});
  struct Case {
    std::string name;
    std::optional<std::string> left;  // what the cache holds at the archive's name
    bool record;                      // with the record a cut download leaves
    std::vector<std::string> ranges;  // asked
  };
  const Case cases[] = {
      {"checked", kBody, false, {}},
      {"cut short, with its record", std::string(kBody).substr(0, 20), true, {"bytes=20-22"}},
      {"cut short", std::string(kBody).substr(0, 20), false, {"bytes=0-22"}},
      {"another archive", std::string(23, 'x'), false, {"bytes=0-22"}},
      {"none", std::nullopt, false, {"bytes=0-22"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_ / "e.7z");
    if (c.left) write_file(dir_ / "e.7z", *c.left);
    if (c.record) {
      ResumeRecord record{
          .url = server_.url("/e.7z") + "?t=1.0", .size = 23, .validator = "\"v1\""};
      record.written.add(0, c.left->size());
      ASSERT_TRUE(write_resume_record(dir_ / "e.7z", record));
    }
    auto before = server_.requests().size();
    auto record = fetch(kGoodMd5);
    ASSERT_TRUE(record.path) << c.name;
    EXPECT_EQ(testing::read_file(*record.path), kBody) << c.name;
    std::vector<std::string> ranges;
    auto requests = server_.requests();
    for (auto i = before; i < requests.size(); ++i) ranges.push_back(requests[i].header("Range"));
    EXPECT_EQ(ranges, c.ranges) << c.name;
  }
}

}  // namespace
}  // namespace tessel::download
