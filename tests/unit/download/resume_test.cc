// Continuing a download that the network cut: only what is missing is asked for, under If-Range
// on the validator the server gave; an answer of another version starts the file again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "download/download_file.h"
#include "download/resume_record.h"
#include "support/progress_log.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "util/digest.h"

namespace tessel::download {
namespace {

using testing::ProgressLog;
using testing::read_file;
using testing::RecordedRequest;
using testing::Reply;
using testing::TempDir;
using testing::TestServer;

std::string pattern(std::size_t size, char salt) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + salt) & 0xFF);
  return body;
}

class Resume : public ::testing::Test {
 protected:
  Resume() {
    net::ClientSettings settings;
    settings.read_timeout = std::chrono::seconds(5);
    settings.connect_timeout = std::chrono::seconds(5);
    client_ = net::HttpClient::create(settings).value();
  }

  Result<DownloadedFile> download(const std::string& path, std::uint64_t size) {
    ProgressLog progress;
    auto file = download_file("engine", server_.url(path), size, dir_.path(), client_, {},
                              progress.sender(), {}, {}, util::DigestKind::md5_hex);
    // What was there already is counted first, and every byte once.
    auto counts = progress.finish();
    if (file) {
      EXPECT_EQ(counts.back(), size);
    }
    return file;
  }

  std::vector<RecordedRequest> asked(const std::string& path) const {
    std::vector<RecordedRequest> found;
    for (const auto& request : server_.requests()) {
      if (request.path == path) found.push_back(request);
    }
    return found;
  }

  TempDir dir_;
  TestServer server_;
  std::shared_ptr<const net::HttpClient> client_;
};

// A connection cut again and again: each call keeps what arrived, and the next one asks only for
// the rest, until the file is whole.
TEST_F(Resume, EachCallContinuesWhereTheLastWasCut) {
  const auto body = pattern(10000, 1);
  server_.serve("/cut.bin",
                Reply{.body = body, .headers = {{"ETag", "\"v1\""}}, .close_after = 1000});
  std::size_t calls = 0;
  Result<DownloadedFile> file = make_error("not yet");
  for (; calls < 5 && !file; ++calls) {
    file = download("/cut.bin", body.size());
    if (!file) {
      EXPECT_THAT(file.message(), ::testing::HasSubstr("Transferred a partial file"));
      EXPECT_TRUE(std::filesystem::exists(dir_ / "cut.bin")) << "kept to continue";
      EXPECT_TRUE(std::filesystem::exists(dir_ / "cut.bin.resume"));
    }
  }
  ASSERT_TRUE(file) << file.message();
  EXPECT_EQ(calls, 4u) << "three tries of 1000 bytes a call";
  EXPECT_TRUE(read_file(file->path) == body);
  EXPECT_EQ(*file->digest, *util::calc_digest(file->path, util::DigestKind::md5_hex));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "cut.bin.resume"));
  std::vector<std::string> ranges;
  for (const auto& request : asked("/cut.bin")) {
    ranges.push_back(request.header("Range") + " " + request.header("If-Range"));
  }
  EXPECT_THAT(
      ranges,
      ::testing::ElementsAreArray(
          {"bytes=0-9999 ", "bytes=1000-9999 ", "bytes=2000-9999 ", "bytes=3000-9999 \"v1\"",
           "bytes=4000-9999 \"v1\"", "bytes=5000-9999 \"v1\"", "bytes=6000-9999 \"v1\"",
           "bytes=7000-9999 \"v1\"", "bytes=8000-9999 \"v1\"", "bytes=9000-9999 \"v1\""}));
}

// A file cut at 90 % is continued when the server still has the same version; when it has
// another (a new validator, a 416, or the whole file for a failed If-Range), the file is
// downloaded again from its start and no byte of the old version stays.
TEST_F(Resume, AnotherVersionOnTheServerStartsTheFileAgain) {
  const std::size_t size = 200000;
  const auto old_body = pattern(size, 1);
  const auto new_body = pattern(size, 2);
  enum class Server { same, new_etag, answers_416, answers_200 };
  std::atomic<Server> mode{Server::same};
  server_.on_get("/v.bin", [&](const httplib::Request& request, httplib::Response& response) {
    bool same = mode == Server::same;
    bool conditional = request.has_header("If-Range");
    if (mode == Server::answers_416 && conditional) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    if (mode == Server::answers_200 && conditional) {
      const_cast<httplib::Request&>(request).ranges.clear();
    }
    response.set_header("ETag", same ? "\"old\"" : "\"new\"");
    response.set_content(same ? old_body : new_body, "application/octet-stream");
  });
  struct Case {
    std::string name;
    Server server;
    bool continued;
  };
  const Case cases[] = {
      {"same version", Server::same, true},
      {"another validator", Server::new_etag, false},
      {"416", Server::answers_416, false},
      {"whole file", Server::answers_200, false},
  };
  const std::size_t cut = size * 9 / 10;
  for (const auto& c : cases) {
    mode = c.server;
    testing::write_file(dir_ / "v.bin", old_body.substr(0, cut));
    ResumeRecord record{.url = server_.url("/v.bin"), .size = size, .validator = "\"old\""};
    record.written.add(0, cut);
    ASSERT_TRUE(write_resume_record(dir_ / "v.bin", record));
    auto before = asked("/v.bin").size();

    auto file = download("/v.bin", size);

    ASSERT_TRUE(file) << c.name << ": " << file.message();
    EXPECT_TRUE(read_file(file->path) == (c.continued ? old_body : new_body)) << c.name;
    EXPECT_EQ(*file->digest, *util::calc_digest(file->path, util::DigestKind::md5_hex)) << c.name;
    auto requests = asked("/v.bin");
    ASSERT_GT(requests.size(), before) << c.name;
    const auto& first = requests[before];
    EXPECT_EQ(first.header("Range"),
              "bytes=" + std::to_string(cut) + "-" + std::to_string(size - 1))
        << c.name;
    EXPECT_EQ(first.header("If-Range"), "\"old\"") << c.name;
    if (c.continued) {
      EXPECT_EQ(requests.size() - before, 1u) << c.name;
    } else {
      // The fresh start asks from byte 0 again, without a condition.
      ASSERT_EQ(requests.size() - before, 2u) << c.name;
      EXPECT_EQ(requests[before + 1].header("Range"), "bytes=0-" + std::to_string(size - 1))
          << c.name;
      EXPECT_EQ(requests[before + 1].header("If-Range"), "") << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "v.bin.resume")) << c.name;
  }
}

// A record is used only for its own address and size, over a plain file no longer than that.
TEST_F(Resume, ARecordOfAnotherDownloadIsNotUsed) {
  const auto url = server_.url("/r.bin");
  ResumeRecord record{.url = url, .size = 1000, .validator = "\"v\""};
  record.written.add(0, 600);
  struct Case {
    std::string name;
    std::string url;
    std::uint64_t size;
    std::size_t on_disk;
    bool used;
  };
  const Case cases[] = {
      {"its own", url, 1000, 600, true},
      {"another address", url + "?t=2", 1000, 600, false},
      {"another size", url, 1001, 600, false},
      {"a longer file", url, 1000, 1001, false},
  };
  for (const auto& c : cases) {
    testing::write_file(dir_ / "r.bin", std::string(c.on_disk, 'r'));
    ASSERT_TRUE(write_resume_record(dir_ / "r.bin", record));
    auto read = read_resume_record(dir_ / "r.bin", c.url, c.size);
    EXPECT_EQ(read.has_value(), c.used) << c.name;
    if (read) {
      EXPECT_EQ(read->written.total(), 600u) << c.name;
    }
  }
  // The address is not written out: it may carry a token.
  testing::write_file(dir_ / "r.bin", std::string(600, 'r'));
  auto tokened = url + "?token=secret";
  ASSERT_TRUE(
      write_resume_record(dir_ / "r.bin", {.url = tokened, .size = 1000, .validator = "v"}));
  EXPECT_EQ(read_file(dir_ / "r.bin.resume").find("secret"), std::string::npos);
}

}  // namespace
}  // namespace tessel::download
