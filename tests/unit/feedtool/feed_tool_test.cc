#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "feedtool/feed_builder.h"
#include "feedtool/feed_command.h"
#include "net/url.h"
#include "parser/feed_fetch.h"
#include "parser/feed_reader.h"
#include "support/temp_dir.h"
#include "util/digest.h"

namespace tessel::feedtool {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::read_file;
using testing::write_file;

class FeedTool : public ::testing::Test {
 protected:
  FeedTool() {
    write_file(site() / "Demo-2.1.0-mac.zip", "the application");
    write_file(site() / "components/engine-2.1.0.7z", "the engine");
    write_file(site() / "components/Media Pack.zip", "");
  }

  fs::path site() const { return dir_ / "site"; }

  FeedInput input() const {
    return {.version = "2.1.0",
            .installer = {.file = site() / "Demo-2.1.0-mac.zip"},
            .components = {{.role = "engine",
                            .version = "2.1",
                            .archive = {.file = site() / "components/engine-2.1.0.7z"}},
                           {.role = "media",
                            .version = "1.4 \"beta\": two\nlines",
                            .archive = {.file = site() / "components/Media Pack.zip"}}},
            .feed_folder = site()};
  }

  struct Run {
    int status;
    std::string out, err;
  };
  Run run(std::vector<std::string> args) const {
    args.insert(args.begin(), "tessel-feed");
    std::ostringstream out, err;
    int status = run_feed_tool(args, out, err);
    return {status, out.str(), err.str()};
  }

  testing::TempDir dir_;
};

TEST_F(FeedTool, TheInstallersReaderGivesBackEveryValue) {
  auto text = make_feed_text(input());
  ASSERT_TRUE(text) << text.message();
  auto feed = parser::read_feed(*text);
  ASSERT_TRUE(feed) << feed.message() << "\n" << *text;

  EXPECT_EQ(feed->version, "2.1.0");
  ASSERT_EQ(feed->files.size(), 1u);
  EXPECT_EQ(feed->files[0].url, "Demo-2.1.0-mac.zip");
  EXPECT_EQ(feed->files[0].sha512,
            *util::calc_digest(site() / "Demo-2.1.0-mac.zip", util::DigestKind::sha512_base64));
  EXPECT_EQ(feed->files[0].sha512.size(), 88u);
  EXPECT_EQ(feed->files[0].size, 15u);
  ASSERT_EQ(feed->componments.size(), 2u);
  EXPECT_EQ(feed->componments[0],
            (parser::Component{.role = "engine",
                               .version = "2.1",
                               .url = "components/engine-2.1.0.7z",
                               .md5 = *util::calc_digest(site() / "components/engine-2.1.0.7z",
                                                         util::DigestKind::md5_hex),
                               .size = 10}));
  EXPECT_EQ(feed->componments[1], (parser::Component{.role = "media",
                                                     .version = "1.4 \"beta\": two\nlines",
                                                     .url = "components/Media%20Pack.zip",
                                                     .md5 = "d41d8cd98f00b204e9800998ecf8427e",
                                                     .size = 0}));

  // Completed by the installer against where the feed is served.
  auto base = net::Url::parse("https://updates.example.com/demo/latest-mac.yml");
  ASSERT_TRUE(parser::complete_config(*feed, *base));
  EXPECT_EQ(feed->componments[1].url,
            "https://updates.example.com/demo/components/Media%20Pack.zip");
  EXPECT_EQ(feed->componments.back().role, "installer");
  EXPECT_EQ(feed->componments.back().url, "https://updates.example.com/demo/Demo-2.1.0-mac.zip");
}

TEST_F(FeedTool, WritesAddressesRelativeAbsoluteOrAsGiven) {
  struct Case {
    std::optional<std::string> base_url;
    std::optional<std::string> engine_url;
    std::string written;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "components/engine-2.1.0.7z"},
      {"https://cdn.example.com/demo/", std::nullopt,
       "https://cdn.example.com/demo/components/engine-2.1.0.7z"},
      {"https://cdn.example.com/demo", std::nullopt,
       "https://cdn.example.com/demo/components/engine-2.1.0.7z"},
      {"https://cdn.example.com/demo/", "/x/engine.7z", "/x/engine.7z"},
      {std::nullopt, "https://other.example.com/engine.7z", "https://other.example.com/engine.7z"},
  };
  for (const auto& c : cases) {
    auto in = input();
    in.base_url = c.base_url;
    in.components[0].archive.url = c.engine_url;
    auto text = make_feed_text(in);
    ASSERT_TRUE(text) << text.message();
    EXPECT_EQ(parser::read_feed(*text)->componments[0].url, c.written);
  }
}

TEST_F(FeedTool, RefusesWhatTheInstallerWouldRefuseAndLeavesTheOldFeed) {
  write_file(site() / "a/engine.7z", "a");
  write_file(site() / "b/Engine.7z", "b");
  write_file(site() / "other/demo-2.1.0-MAC.zip", "c");
  write_file(dir_ / "outside.7z", "d");
  const std::vector<std::string> base = {"--release",   "2.1.0",
                                         "--output",    (site() / "latest-mac.yml").string(),
                                         "--installer", (site() / "Demo-2.1.0-mac.zip").string()};
  auto archive = [this](const std::string& path) { return (site() / path).string(); };
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {{"--component", "engine", "1", archive("missing.7z")}, 1, "no such file"},
      {{"--component", "engine", "1", archive("components")}, 1, "not a regular file"},
      {{"--component", "../up", "1", archive("a/engine.7z")}, 1, "invalid component role"},
      {{"--component", "", "1", archive("a/engine.7z")}, 1, "invalid component role"},
      {{"--component", "installer", "1", archive("a/engine.7z")}, 1, "the role \"installer\""},
      {{"--component", "engine", "1", archive("a/engine.7z"), "--component", "engine", "2",
        archive("b/Engine.7z")},
       1,
       "the role \"engine\" is given twice"},
      {{"--component", "one", "1", archive("a/engine.7z"), "--component", "two", "1",
        archive("b/Engine.7z")},
       1,
       "components one and two would both download to engine.7z"},
      {{"--component", "media", "1", archive("other/demo-2.1.0-MAC.zip")},
       1,
       "components media and installer would both download to demo-2.1.0-mac.zip"},
      {{"--component", "far", "1", (dir_ / "outside.7z").string()}, 1, "not inside the feed's"},
      {{"--component", "dir", "1", archive("a/engine.7z"), "--url", "files/"}, 1, "names no file"},
      {{"--component", "ftp", "1", archive("a/engine.7z"), "--url", "ftp://h/e.7z"},
       1,
       "not an http or https url"},
      {{"--base-url", "ftp://h/"}, 1, "not an absolute http or https URL"},
      {{"--release", ""}, 1, "the release version is empty"},
      {{"--component", "engine", "1"}, 2, "--component needs 3 values"},
      {{"--url", "x.zip", "--url", "y.zip"}, 2, "--url is given twice"},
      {{"--installer", archive("a/engine.7z")}, 2, "--installer is given twice"},
      {{"--force"}, 2, "unknown option '--force'"},
      {{"stray"}, 2, "unexpected argument 'stray'"},
  };
  write_file(site() / "latest-mac.yml", "the old feed\n");
  auto entries = [this] {
    std::vector<fs::path> all;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) all.push_back(entry);
    std::sort(all.begin(), all.end());
    return all;
  };
  auto before = entries();
  for (const auto& c : cases) {
    auto args = base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto ran = run(args);
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(ran.status, c.status) << shown << ran.err;
    EXPECT_THAT(ran.err, HasSubstr(c.error)) << shown;
    EXPECT_EQ(read_file(site() / "latest-mac.yml"), "the old feed\n") << shown;
    EXPECT_EQ(entries(), before) << shown;
  }
  for (const auto& [args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--installer", archive("a/engine.7z")}, "--release is missing"},
           {{"--release", "1"}, "--installer is missing"},
           {{"--url", "x", "--release", "1"}, "--url must follow"}}) {
    auto ran = run(args);
    EXPECT_EQ(ran.status, 2);
    EXPECT_THAT(ran.err, HasSubstr(error));
    EXPECT_THAT(ran.err, HasSubstr("Try 'tessel-feed --help'"));
  }
}

TEST_F(FeedTool, WritesTheFeedItChecked) {
  auto in = input();
  write_file(site() / "latest-mac.yml", "the old feed\n");
  auto ran = run({"--release", "2.1.0", "--installer", (site() / "Demo-2.1.0-mac.zip").string(),
                  "--component", "engine", "2.1", (site() / "components/engine-2.1.0.7z").string(),
                  "--component", "media", in.components[1].version,
                  (site() / "components/Media Pack.zip").string(), "--output",
                  (site() / "latest-mac.yml").string()});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_THAT(ran.out, HasSubstr("wrote"));
  EXPECT_EQ(read_file(site() / "latest-mac.yml"), *make_feed_text(in));

  auto help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--release", "--installer", "--component", "--url", "--base-url",
                           "--output", "Example", "SHA-512", "MD5"}) {
    EXPECT_THAT(help.out, HasSubstr(word));
  }
}

}  // namespace
}  // namespace tessel::feedtool
