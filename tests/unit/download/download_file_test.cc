#include "download/download_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "download/file_name.h"
#include "support/log_capture.h"
#include "support/progress_log.h"
#include "support/small_file_system.h"
#include "support/stop_later.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/wait_until.h"
#include "util/digest.h"

namespace tessel::download {
namespace {

using ::testing::ElementsAreArray;
using testing::ProgressLog;
using testing::read_file;
using testing::Reply;
using testing::TempDir;
using testing::TestServer;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Bytes that differ from one offset to the next, so a piece written at a wrong offset shows.
std::string pattern(std::size_t size) {
  std::string block(65521, '\0');  // a prime length, so blocks never line up with ranges
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) & 0xFF);
  std::string body;
  body.reserve(size);
  while (body.size() < size) body.append(block, 0, std::min(block.size(), size - body.size()));
  return body;
}

class DownloadFile : public ::testing::Test {
 protected:
  DownloadFile() {
    net::ClientSettings settings;
    settings.read_timeout = std::chrono::seconds(5);
    settings.connect_timeout = std::chrono::seconds(5);
    client_ = net::HttpClient::create(settings).value();
  }

  Result<DownloadedFile> download(const std::string& path, ProgressLog& progress,
                                  std::uint64_t feed_size = 0, DownloadLimits limits = {},
                                  std::optional<util::DigestKind> digest = std::nullopt) {
    return download_file("engine", server_.url(path), feed_size, dir_.path(), client_, {},
                         progress.sender(), limits, {}, digest);
  }

  std::vector<std::string> ranges_asked(const std::string& path) const {
    std::vector<std::string> ranges;
    for (const auto& request : server_.requests()) {
      if (request.path == path) ranges.push_back(request.header("Range"));
    }
    return ranges;
  }

  testing::LogCapture log_;
  TempDir dir_;
  TestServer server_;
  std::shared_ptr<const net::HttpClient> client_;
};

// No request is spent on the size: the feed's size plans the pieces before any answer, and a
// file of unknown size starts with the open range, whose answer gives the length.
TEST_F(DownloadFile, TheFirstRequestsAreThePlannedPieces) {
  struct Case {
    std::uint64_t size;
    std::uint64_t feed_size;
    bool announce_size;
    std::vector<std::string> ranges;  // in any order
  };
  const Case cases[] = {
      // Without a size the one piece asks for everything in the open form.
      {5, 0, false, {"bytes=0-"}},
      {0, 0, false, {"bytes=0-"}},
      {5, 0, true, {"bytes=0-"}},
      {1, 1, true, {"bytes=0-"}},
      {3 * kMiB, 3 * kMiB, true, {"bytes=0-3145727"}},
      // Pieces of 2 MiB at least.
      {6 * kMiB + 1,
       6 * kMiB + 1,
       true,
       {"bytes=0-2097152", "bytes=2097153-4194305", "bytes=4194306-6291456"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = "/plan" + std::to_string(n++) + "/App.7Z";
    std::string body = pattern(c.size);
    // A server that cannot tell the length sends the whole body whatever the range.
    server_.serve(path, Reply{.body = body,
                              .ignore_range = !c.announce_size,
                              .omit_content_length = !c.announce_size});
    ProgressLog progress;
    // However unevenly the connections run, none takes over half of another's piece.
    auto file = download(path, progress, c.feed_size, {.pieces = {.min_takeover = 4 * kMiB}});
    ASSERT_TRUE(file) << c.size << ": " << file.message() << "\n"
                      << ::testing::PrintToString(log_.lines());
    EXPECT_EQ(file->path, (dir_.path() / "app.7z").string());
    EXPECT_FALSE(file->digest) << "none asked for";
    EXPECT_TRUE(read_file(file->path) == body) << c.size;
    auto counts = progress.finish();
    EXPECT_EQ(counts.empty() ? 0 : counts.back(), c.size);

    auto asked = ranges_asked(path);
    std::sort(asked.begin(), asked.end());
    auto expected = c.ranges;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(asked, expected) << c.size;
  }
}

// A connection whose pieces are done early takes over half of the slow one's; the file is right
// byte for byte.
TEST_F(DownloadFile, AFastConnectionTakesOverHalfOfASlowOne) {
  const auto size = 3 * kMiB;
  const auto body = pattern(size);
  // The connection fetching from byte 0 gets 2 MiB/s, the others as much as they can take.
  server_.serve("/uneven.bin", Reply{.body = body, .first_bytes_per_second = 2 * kMiB});
  ProgressLog progress;
  auto file = download(
      "/uneven.bin", progress, size,
      {.pieces = {.max_connections = 3, .min_piece = 256 * 1024, .min_takeover = 128 * 1024}},
      util::DigestKind::md5_hex);
  ASSERT_TRUE(file) << file.message();
  EXPECT_TRUE(read_file(file->path) == body);
  EXPECT_EQ(*file->digest, *util::calc_digest(file->path, util::DigestKind::md5_hex));
  EXPECT_EQ(progress.finish().back(), size);
  auto asked = ranges_asked("/uneven.bin");
  // The three planned pieces start at 0, 1 and 2 MiB; one taken over starts inside the first.
  ASSERT_GT(asked.size(), 3u);
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const std::string& range) {
    auto first = std::stoull(range.substr(6));
    return first > 0 && first < kMiB;
  })) << ::testing::PrintToString(asked);
}

// A server that ignores ranges sends the whole file to every planned piece: the answer to the
// first is the file, the others write nothing, and every byte is counted once.
TEST_F(DownloadFile, AServerWithoutRangesGivesTheWholeFileOnce) {
  const auto size = 3 * kMiB + 5;
  const auto body = pattern(size);
  server_.serve("/whole.bin", Reply{.body = body, .ignore_range = true});
  ProgressLog progress;
  auto file = download("/whole.bin", progress, size, {.pieces = {.min_piece = kMiB}},
                       util::DigestKind::sha512_base64);
  ASSERT_TRUE(file) << file.message();
  EXPECT_TRUE(read_file(file->path) == body);
  EXPECT_EQ(*file->digest, *util::calc_digest(file->path, util::DigestKind::sha512_base64));
  auto counts = progress.finish();
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  EXPECT_EQ(counts.back(), size);
  EXPECT_LE(ranges_asked("/whole.bin").size(), 3u);
}

// Whole bodies sent to the later pieces do not hold the host's connections while they wait for
// the first piece's answer, which needs one of them.
TEST_F(DownloadFile, AServerWithoutRangesAndAHostOfTwoConnections) {
  const auto size = 3 * kMiB;
  const auto body = pattern(size);
  server_.serve("/whole.bin", Reply{.body = body, .ignore_range = true});
  net::ClientSettings settings;
  settings.read_timeout = std::chrono::seconds(5);
  auto two = net::HttpClient::create(settings, net::ConnectionShare::create(2).value()).value();
  for (int run = 0; run < 3; ++run) {
    ProgressLog progress;
    auto file = download_file("engine", server_.url("/whole.bin"), size, dir_.path(), two, {},
                              progress.sender(), {.pieces = {.min_piece = kMiB}}, {});
    ASSERT_TRUE(file) << file.message();
    EXPECT_TRUE(read_file(file->path) == body);
  }
}

// Two files of four pieces each over a host that may have six connections, every answer
// stalling: four requests for one file at most, six in all, and no more once they all wait.
TEST_F(DownloadFile, ConnectionsPerFileAndPerHostStayWithinTheirLimits) {
  const auto size = 8 * kMiB;
  server_.serve("/one.bin", Reply{.body = pattern(size), .stall_after = 10});
  server_.serve("/two.bin", Reply{.body = pattern(size), .stall_after = 10});
  net::ClientSettings settings;
  auto six = net::HttpClient::create(settings, net::ConnectionShare::create(6).value()).value();
  runtime::StopSource stop;
  std::vector<std::thread> downloads;
  for (const auto* path : {"/one.bin", "/two.bin"}) {
    downloads.emplace_back([&, path] {
      ProgressLog progress;
      auto file = download_file(path, server_.url(path), size, dir_.path(), six, {},
                                progress.sender(), {}, stop.token());
      EXPECT_EQ(file.message(), "download cancelled") << path;
    });
  }
  auto asked = [&] { return server_.count("/one.bin") + server_.count("/two.bin"); };
  testing::wait_until([&] { return asked() >= 6; }, std::chrono::seconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(asked(), 6u);
  EXPECT_LE(server_.count("/one.bin"), 4u);
  EXPECT_LE(server_.count("/two.bin"), 4u);
  stop.request_stop();
  for (auto& download : downloads) download.join();
}

TEST_F(DownloadFile, BrokenConnectionResumesAtTheNewOffsetCountingBytesOnce) {
  std::string body = pattern(3000);
  server_.serve("/cut.bin", Reply{.body = body, .close_after = 1200});
  ProgressLog progress;
  auto file = download("/cut.bin", progress);
  ASSERT_TRUE(file) << file.message();
  EXPECT_TRUE(read_file(file->path) == body);
  EXPECT_THAT(ranges_asked("/cut.bin"),
              ElementsAreArray({"bytes=0-", "bytes=1200-2999", "bytes=2400-2999"}));
  auto counts = progress.finish();
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  EXPECT_EQ(counts.back(), 3000u);
}

// The digest that comes with the file is the file's, however its ranges arrived.
TEST_F(DownloadFile, TheDigestComputedWhileWritingIsTheFilesDigest) {
  using util::DigestKind;
  struct Case {
    std::string name;
    std::size_t size;
    Reply reply;  // without its body
    std::uint64_t feed_size;
    std::optional<DigestKind> kind;
    std::size_t range_requests;  // at least: shows the ranges and retries the case is about
  };
  const auto four = 90 * kMiB + 1;  // six pieces of 15 MiB for four connections
  const Reply unsized{.ignore_range = true, .omit_content_length = true};
  const Case cases[] = {
      {"four ranges", four, {}, four, DigestKind::md5_hex, 6},
      // Each piece is cut after 9 MiB once and resumes at its new offset.
      {"four ranges cut mid-body",
       four,
       {.close_after = 9 * kMiB},
       four,
       DigestKind::sha512_base64,
       12},
      {"one range cut mid-body", 3000, {.close_after = 1200}, 0, DigestKind::md5_hex, 3},
      {"one open range of unknown size", 3 * kMiB + 7, unsized, 0, DigestKind::sha512_base64, 1},
      {"empty file, MD5", 0, unsized, 0, DigestKind::md5_hex, 1},
      {"empty file, SHA-512", 0, unsized, 0, DigestKind::sha512_base64, 1},
      {"none asked for", 3000, {}, 0, std::nullopt, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = "/digest" + std::to_string(n++) + ".bin";
    auto body = pattern(c.size);
    Reply reply = c.reply;
    reply.body = body;
    server_.serve(path, std::move(reply));
    ProgressLog progress;

    auto file = download(path, progress, c.feed_size, {}, c.kind);

    ASSERT_TRUE(file) << c.name << ": " << file.message();
    EXPECT_TRUE(read_file(file->path) == body) << c.name;
    EXPECT_GE(ranges_asked(path).size(), c.range_requests) << c.name;
    auto counts = progress.finish();
    EXPECT_EQ(counts.empty() ? 0 : counts.back(), c.size) << c.name;
    if (!c.kind) {
      EXPECT_FALSE(file->digest) << c.name;
      continue;
    }
    ASSERT_TRUE(file->digest) << c.name << "\n" << ::testing::PrintToString(log_.lines());
    EXPECT_EQ(*file->digest, *util::calc_digest(file->path, *c.kind)) << c.name;
  }
}

// Bytes planted at the file's path mid-download are not what was hashed: no digest vouches for
// them.
TEST_F(DownloadFile, AFileReplacedAtItsPathComesWithoutADigest) {
  const auto body = pattern(5000);
  const auto at = dir_ / "swapped.bin";
  server_.on_get("/swapped.bin", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.has_header("Range")) {
      std::filesystem::rename(testing::write_file(dir_ / "planted", std::string(5000, 'p')), at);
    }
    response.set_content(body, "application/octet-stream");
  });
  ProgressLog progress;
  auto file = download("/swapped.bin", progress, 0, {}, util::DigestKind::md5_hex);
  ASSERT_TRUE(file) << file.message();
  EXPECT_EQ(read_file(file->path), std::string(5000, 'p'));
  EXPECT_FALSE(file->digest);
}

TEST_F(DownloadFile, FailuresSayWhy) {
  struct Case {
    std::string name;
    Reply reply;
    std::size_t requests;
    std::string error;
  };
  std::vector<Case> cases;
  // A client error is final: asking again at once changes nothing.
  cases.push_back(
      {"404", Reply{.status = 404, .body = "missing"}, 1, "the server answered 404 Not Found"});
  cases.push_back({"range fails three times", Reply{.body = pattern(10000), .close_after = 1000}, 3,
                   "range 0-9999 incomplete at offset 3000: Transferred a partial file"});
  // A resumed request answered with the whole body from byte 0 must not be written.
  cases.push_back({"range ignored on resume",
                   Reply{.body = pattern(3000), .ignore_range = true, .close_after = 1200}, 3,
                   "range 0-2999 incomplete at offset 1200: status 200 ignores the range"});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    std::string path = "/fail/" + std::to_string(i) + ".bin";
    server_.serve(path, c.reply);
    ProgressLog progress;
    auto file = download(path, progress);
    ASSERT_FALSE(file) << c.name;
    EXPECT_THAT(file.message(), ::testing::StartsWith(c.error)) << c.name;
    EXPECT_EQ(server_.count(path), c.requests) << c.name;
  }
}

TEST_F(DownloadFile, AnErrorAnswerToARangeIsNeverWritten) {
  server_.on_get("/flaky.bin", [](const httplib::Request& request, httplib::Response& response) {
    if (request.has_header("Range")) {
      response.status = 503;
      response.set_content("<html>busy</html>", "text/html");
    } else {
      response.set_content(std::string(100, 'x'), "application/octet-stream");
    }
  });
  ProgressLog progress;
  auto file = download("/flaky.bin", progress);
  ASSERT_FALSE(file);
  // Only ranges are asked, so the length the whole file would have given is not known.
  EXPECT_EQ(file.message(), "range 0- incomplete at offset 0: status 503");
  EXPECT_EQ(server_.count("/flaky.bin"), 3u);
  EXPECT_TRUE(progress.finish().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "flaky.bin"));
}

TEST_F(DownloadFile, ABodyLongerThanItsRangeIsCutAtTheRangeEnd) {
  server_.on_get("/long.bin", [](const httplib::Request& request, httplib::Response& response) {
    if (request.has_header("Range")) {
      response.status = 206;
      response.set_header("Content-Range", "bytes 0-99/100");
      response.set_content(std::string(5000, 'x'), "application/octet-stream");
    } else {
      response.set_content(std::string(100, 'x'), "application/octet-stream");
    }
  });
  ProgressLog progress;
  auto file = download("/long.bin", progress);
  ASSERT_TRUE(file) << file.message();
  EXPECT_EQ(std::filesystem::file_size(file->path), 100u);
  EXPECT_EQ(progress.finish().back(), 100u);
}

// A body without end, sent without a length, whatever range is asked.
void serve_endless(TestServer& server, const std::string& path) {
  server.on_get(path, [](const httplib::Request& request, httplib::Response& response) {
    const_cast<httplib::Request&>(request).ranges.clear();
    response.set_chunked_content_provider("application/octet-stream",
                                          [](std::size_t, httplib::DataSink& sink) {
                                            std::string chunk(64 * 1024, 'e');
                                            return sink.write(chunk.data(), chunk.size());
                                          });
  });
}

// A length of 10^15 bytes announced, and bytes sent for as long as they are read.
void serve_huge(TestServer& server, const std::string& path) {
  server.on_get(path, [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1'000'000'000'000'000, "application/octet-stream",
                                  [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    std::string chunk(64 * 1024, 'h');
                                    return sink.write(chunk.data(), chunk.size());
                                  });
  });
}

// Nothing past what the server announces, nothing past the bound of the feed's size when it
// announces nothing, and no more than the ceiling when neither gives a size, reaches the disk;
// what a failed try wrote is removed.
TEST_F(DownloadFile, NeverWritesMoreThanDeclared) {
  serve_endless(server_, "/endless.bin");
  serve_huge(server_, "/huge.bin");
  // The first answer settles the feed's length and breaks off; the next names another one.
  std::atomic<int> other_answers{0};
  server_.on_get("/other.bin", [&](const httplib::Request& request, httplib::Response& response) {
    auto first = request.ranges.empty() ? 0 : request.ranges.front().first;
    // The answers give their own Content-Range.
    const_cast<httplib::Request&>(request).ranges.clear();
    response.status = 206;
    if (other_answers++ == 0) {
      response.set_header("Content-Range", "bytes 0-999/1000");
      response.set_content_provider(1000, "application/octet-stream",
                                    [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      sink.write(std::string(500, 'o').data(), 500);
                                      return false;
                                    });
      return;
    }
    response.set_header("Content-Range", "bytes " + std::to_string(first) + "-999/5000");
    response.set_content(std::string(5000, 'o'), "application/octet-stream");
  });
  struct Case {
    std::string path;
    std::uint64_t feed_size;
    std::string message;
    std::size_t requests;
  };
  const Case cases[] = {
      {"/endless.bin", 0,
       "stopped at 1048576 bytes: neither the feed nor the server gives the size, and the body "
       "goes on",
       1},
      // Planned on the feed's size first; the whole body without a length is read again.
      {"/endless.bin", 300000,
       "stopped at 600000 bytes: the server gives no size, and the body goes past what a file of "
       "300000 bytes in the feed may have",
       2},
      {"/huge.bin", 0,
       "the server announces 1000000000000000 bytes, more than the 1048576 a download may have "
       "without a size in the feed",
       1},
      {"/huge.bin", 300000,
       "the server announces 1000000000000000 bytes, more than the 600000 a file of 300000 bytes "
       "in the feed may have",
       1},
      {"/other.bin", 1000, "the server gives the file 5000 bytes, not the 1000 it announced", 2},
  };
  for (const auto& c : cases) {
    auto before = ranges_asked(c.path).size();
    ProgressLog progress;
    auto file = download(c.path, progress, c.feed_size,
                         {.ceiling_bytes = 1024 * 1024, .size_margin_bytes = 100000});
    ASSERT_FALSE(file) << c.path << " " << c.feed_size;
    EXPECT_EQ(file.message(), c.message) << c.path << " " << c.feed_size;
    auto counts = progress.finish();
    auto bound = c.feed_size > 0 ? 2 * c.feed_size : 1024 * 1024;
    EXPECT_LE(counts.empty() ? 0 : counts.back(), bound) << c.path << " " << c.feed_size;
    EXPECT_EQ(ranges_asked(c.path).size() - before, c.requests) << c.path;
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << c.path << " " << c.feed_size;
  }
}

// The server's length wins over the feed's, within the bound: the file is what the server has,
// and the digest decides. The difference is logged.
TEST_F(DownloadFile, ALengthOtherThanTheFeedsIsDownloadedAsTheServerHasIt) {
  const auto body = pattern(1000);
  server_.serve("/sized.bin", Reply{.body = body});
  server_.serve("/unsized.bin",
                Reply{.body = body, .ignore_range = true, .omit_content_length = true});
  struct Case {
    std::string path;
    std::uint64_t feed_size;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {"/sized.bin", 1000, ""},
      {"/sized.bin", 1001, "engine: the server has 1000 bytes, the feed gives 1001"},
      {"/sized.bin", 999, "engine: the server has 1000 bytes, the feed gives 999"},
      {"/sized.bin", 10, "engine: the server has 1000 bytes, the feed gives 10"},
      {"/unsized.bin", 1001, "engine: the server had 1000 bytes, the feed gives 1001"},
      {"/unsized.bin", 600, "engine: the server had 1000 bytes, the feed gives 600"},
  };
  for (const auto& c : cases) {
    auto name = c.path + " " + std::to_string(c.feed_size);
    auto logged_before = log_.lines().size();
    ProgressLog progress;
    auto file = download(c.path, progress, c.feed_size, {}, util::DigestKind::md5_hex);
    ASSERT_TRUE(file) << name << ": " << file.message();
    EXPECT_TRUE(read_file(file->path) == body) << name;
    EXPECT_EQ(file->digest, util::calc_digest(file->path, util::DigestKind::md5_hex).value())
        << name;
    auto warnings = log_.lines();
    warnings.erase(warnings.begin(), warnings.begin() + static_cast<long>(logged_before));
    std::erase_if(warnings, [](const std::string& line) { return !line.starts_with("[WARN]"); });
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << name;
    } else {
      EXPECT_THAT(warnings, ElementsAreArray({"[WARN][tessel::download] " + c.warning})) << name;
    }
  }
}

// A file of unknown size is asked for with the open range at once; a refusal of it is final.
TEST_F(DownloadFile, UnknownSizeAsksTheOpenRangeOnly) {
  std::vector<std::string> ranges;
  std::mutex mutex;
  server_.on_get("/unsized.bin", [&](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex);
    ranges.push_back(request.get_header_value("Range"));
    response.status = request.has_header("Range") ? 416 : 200;
    response.set_chunked_content_provider("application/octet-stream",
                                          [](std::size_t, httplib::DataSink& sink) {
                                            sink.done();
                                            return true;
                                          });
  });
  ProgressLog progress;
  auto file = download("/unsized.bin", progress);
  ASSERT_FALSE(file);
  EXPECT_THAT(file.message(), ::testing::EndsWith("status 416"));
  std::lock_guard lock(mutex);
  EXPECT_THAT(ranges, ElementsAreArray({"bytes=0-"}));
}

// A full disk fails the download at once, for every range, and leaves no partial file.
TEST_F(DownloadFile, AFullDiskFailsAtOnceAndLeavesNothing) {
  testing::SmallFileSystem disk(4 * kMiB);
  if (!disk.mounted()) GTEST_SKIP() << disk.error();
  const auto size = 60 * kMiB + 1;  // four pieces
  server_.serve("/full.bin", Reply{.body = pattern(size)});
  ProgressLog progress;
  auto file = download_file("engine", server_.url("/full.bin"), size, disk.path(), client_, {},
                            progress.sender(), {}, {});
  ASSERT_FALSE(file);
  EXPECT_EQ(file.message(), "write failed: No space left on device (os error 28)");
  EXPECT_TRUE(std::filesystem::is_empty(disk.path()));
  auto asked = server_.count("/full.bin");
  EXPECT_LE(asked, 4u) << "at most one request per piece, no retry";

  // A length other than the feed's is taken only as far as the file system has room.
  auto refused = download_file("engine", server_.url("/full.bin"), kMiB, disk.path(), client_, {},
                               progress.sender(), {}, {});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.message(), ::testing::MatchesRegex("the server announces 62914561 bytes, "
                                                         "more than the [0-9]+ bytes free for it"));
  EXPECT_EQ(server_.count("/full.bin"), asked + 1) << "the first piece alone";
}

TEST_F(DownloadFile, AUrlWithoutAFileNameWritesNothing) {
  ProgressLog progress;
  auto file = download_file("engine", server_.url("/dl/"), 0, dir_.path(), client_, {},
                            progress.sender(), {}, {});
  ASSERT_FALSE(file);
  EXPECT_THAT(file.message(), ::testing::HasSubstr("names no file"));
  EXPECT_EQ(server_.requests().size(), 0u);
}

TEST_F(DownloadFile, AClosedProgressChannelEndsTheDownload) {
  server_.serve("/big.bin", Reply{.body = pattern(4 * kMiB), .bytes_per_second = 8 * kMiB});
  auto [sender, receiver] = runtime::make_channel<DownloadProgress>(1);
  receiver.close();
  auto file =
      download_file("engine", server_.url("/big.bin"), 0, dir_.path(), client_, {}, sender, {}, {});
  ASSERT_FALSE(file);
  EXPECT_EQ(file.message(), "channel closed");
}

// Every range of a stalled download ends as soon as the installation stops it, long before the
// read timeout would, and the failed download leaves nothing behind.
TEST_F(DownloadFile, AStopEndsStalledRangesAtOnce) {
  server_.serve("/stalled.bin", Reply{.body = pattern(4 * kMiB), .stall_after = 64 * 1024});
  ProgressLog progress;
  testing::StopLater stop;
  auto file = download_file("engine", server_.url("/stalled.bin"), 4 * kMiB, dir_.path(), client_,
                            {}, progress.sender(), {}, stop.token());
  EXPECT_LT(stop.since_request(), testing::kStopArrives);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.message(), "download cancelled");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "stalled.bin"));
}

TEST(FileName, IsTheLastPathSegmentLowerCased) {
  struct Case {
    std::string url;
    std::string name;
  };
  const Case cases[] = {
      {"https://h.example/dl/App-1.2.7z?t=1.2", "app-1.2.7z"},
      {"https://h.example/dl/App.7Z", "app.7z"},
      {"https://h.example/dl/", ""},
      {"https://h.example", ""},
      {"https://h.example/a%20B.zip#frag", "a%20b.zip"},
      {"https://h.example/x.zip?t=1?t=2", "x.zip"},
  };
  for (const auto& c : cases) {
    auto name = get_file_name(c.url);
    ASSERT_TRUE(name) << c.url;
    EXPECT_EQ(*name, c.name) << c.url;
  }
  EXPECT_FALSE(get_file_name("not a url"));
}

TEST_F(DownloadFile, ALinkPlantedAtTheFilesPathIsReplacedNeverWrittenThrough) {
  server_.serve("/app/engine.7z", Reply{.body = "new archive"});
  auto victim = testing::write_file(dir_ / "victim", "precious");
  struct Case {
    std::string what;
    std::function<void(const std::filesystem::path&)> plant;
  };
  const Case cases[] = {
      {"symbolic link", [&](const auto& at) { std::filesystem::create_symlink(victim, at); }},
      {"hard link", [&](const auto& at) { std::filesystem::create_hard_link(victim, at); }},
  };
  for (const auto& c : cases) {
    auto path = dir_ / "engine.7z";
    std::filesystem::remove(path);
    c.plant(path);
    ProgressLog progress;

    auto downloaded = download("/app/engine.7z", progress);

    ASSERT_TRUE(downloaded) << c.what << ": " << downloaded.message();
    EXPECT_EQ(read_file(victim), "precious") << c.what;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << c.what;
    EXPECT_EQ(read_file(path), "new archive") << c.what;
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << c.what;
  }
}

}  // namespace
}  // namespace tessel::download
