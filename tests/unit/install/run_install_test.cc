// Whole installations against a local feed server, with real 7z and zip archives and the real
// 7-Zip program.
#include "install/run_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/app_data.h"
#include "support/archives.h"
#include "support/feed_text.h"
#include "support/log_capture.h"
#include "support/state_log.h"
#include "support/temp_dir.h"
#include "support/test_clients.h"
#include "support/test_server.h"
#include "util/digest.h"

namespace tessel::install {
namespace {

using ::testing::HasSubstr;
using testing::read_file;
using testing::Reply;
using testing::TempDir;
using testing::TestServer;
using testing::write_file;
namespace fs = std::filesystem;

constexpr const char* kSomeMd5 = "0123456789abcdef0123456789abcdef";

struct Archive {
  std::string name;
  std::string bytes;
};

class RunInstall : public ::testing::Test {
 protected:
  RunInstall() {
    seven_zip_.program = TESSEL_SEVEN_ZIP;
    auto staging = home_ / "staging";
    write_file(staging / "engine/bin/engine.txt", "engine");
    write_file(staging / "node_modules.asar_tmp", "asar");
    EXPECT_TRUE(testing::add_to_7z(TESSEL_SEVEN_ZIP, home_ / "engine.7z", staging, {"engine"}));
    EXPECT_TRUE(
        testing::add_to_7z(TESSEL_SEVEN_ZIP, home_ / "nm.7z", staging, {"node_modules.asar_tmp"}));
    engine_ = {"engine.7z", read_file(home_ / "engine.7z")};
    node_modules_ = {"nm.7z", read_file(home_ / "nm.7z")};
    codecs_ = {"codecs.zip", testing::zip_archive({{"codecs/readme.txt", "codecs"}})};
    app_ = {"Demo-1.0.zip", testing::zip_archive({{"Demo.app/Contents/MacOS/Demo", "#!/bin/sh\n"},
                                                  {"Demo.app/Contents/Info.plist", "<plist/>"}})};
  }

  std::string md5(const std::string& bytes) {
    return *util::calc_md5(write_file(home_ / "digest.tmp", bytes), false);
  }

  // Serves the archives and a feed listing them, with these sizes in the feed.
  std::string publish(TestServer& server, const std::vector<std::pair<std::string, Archive>>& roles,
                      const Archive& app, const std::vector<std::uint64_t>& sizes) {
    std::vector<testing::FeedComponent> components;
    for (std::size_t i = 0; i < roles.size(); ++i) {
      const auto& [role, archive] = roles[i];
      server.serve("/app/" + archive.name, Reply{.body = archive.bytes});
      components.push_back(
          {.role = role,
           .version = "2." + std::to_string(i),
           .archive = {.url = archive.name, .bytes = archive.bytes, .size = sizes[i]}});
    }
    auto feed = testing::feed_text("1.0.0", {.url = app.name, .bytes = app.bytes}, components);
    server.serve("/app/" + app.name, Reply{.body = app.bytes});
    server.serve("/app/latest-mac.yml", feed);
    return feed;
  }

  Result<void> install(const std::string& feed_url,
                       const std::string& config_host = "127.0.0.1:1") {
    return install_with(testing::test_client_factory(), feed_url, config_host);
  }
  Result<void> install_with(net::ClientFactory make_client, const std::string& feed_url,
                            const std::string& config_host = "127.0.0.1:1") {
    AppInfo info{.business = "tools",
                 .product = "demo",
                 .name = "Demo",
                 .app_id = "com.example.demo",
                 .brand = "tessel",
                 .feed_url = feed_url};
    InstallContext context{.env = env(),
                           .make_client = std::move(make_client),
                           .config_host = config_host,
                           .seven_zip = seven_zip_,
                           .children = children_,
                           .cache = cache_};
    return run_install(info, states_.sender(), context);
  }

  // The platform's folders, with the test's home.
  platform::Env env() const { return platform::Env({{"HOME", home_.path().string()}}); }
  fs::path product() const { return *get_appdata_dir(env(), "Demo"); }
  fs::path components() const { return product() / "com.example.demo"; }
  fs::path app() const { return *installed_app_path(env(), "Demo"); }

  void SetUp() override {
    // On macOS the application goes to the system's /Applications, which no test may change.
    if (!app().string().starts_with(home_.path().string())) {
      GTEST_SKIP() << "the applications folder is outside the test's home: " << app();
    }
  }

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& payload : states_.payloads()) out.push_back(payload.dump());
    return out;
  }

  TempDir home_;
  platform::ChildProcesses children_;
  install::SevenZip seven_zip_{.children = children_};
  parser::FeedCache cache_;
  testing::StateLog states_;
  Archive engine_, node_modules_, codecs_, app_;
};

TEST_F(RunInstall, InstallsComponentsRecordsThemAndReplacesTheApplication) {
  TestServer server;
  const std::vector<std::uint64_t> sizes = {engine_.bytes.size(), codecs_.bytes.size(),
                                            node_modules_.bytes.size()};
  publish(server, {{"engine", engine_}, {"codecs", codecs_}, {"node_modules", node_modules_}}, app_,
          sizes);
  write_file(app() / "old-version.txt", "old");

  auto installed = install(server.url("/app/latest-mac.yml"));
  ASSERT_TRUE(installed) << installed.message();

  EXPECT_EQ(read_file(components() / "engine/bin/engine.txt"), "engine");
  EXPECT_EQ(read_file(components() / "codecs/readme.txt"), "codecs");
  EXPECT_EQ(read_file(components() / "node_modules.asar"), "asar");
  EXPECT_FALSE(fs::exists(components() / "node_modules.asar_tmp"));
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS/Demo"));
  EXPECT_FALSE(fs::exists(app() / "old-version.txt"));
  EXPECT_TRUE(fs::is_empty(product() / "installer-cache")) << "archives are deleted once placed";

  auto record = nlohmann::json::parse(read_file(product() / "componments.json"));
  EXPECT_EQ(record.size(), 3u);
  EXPECT_EQ(record["node_modules"]["path"], (components() / "node_modules.asar").string());
  EXPECT_EQ(record["engine"]["path"], (components() / "engine").string());
  EXPECT_EQ(record["codecs"]["version"], "2.1");
  EXPECT_EQ(record["engine"]["md5"], md5(engine_.bytes));

  auto sent = events();
  ASSERT_GE(sent.size(), 7u);
  EXPECT_EQ(sent[0], R"({"state":"Parsing","role":null,"progress":null,"total_bytes":null})");
  EXPECT_EQ(sent[1], R"({"state":"Downloading","role":null,"progress":0.0,"total_bytes":0})");
  // The feed's sizes are the archives' own; each component's share of 90 % starts where the
  // ones before it end.
  const auto components_total = sizes[0] + sizes[1] + sizes[2];
  auto total = std::to_string(components_total + app_.bytes.size());
  EXPECT_THAT(sent[sent.size() - 5], HasSubstr(R"("total_bytes":)" + total + "}"));
  const std::pair<std::string, std::uint64_t> installing[] = {
      {"engine", 0}, {"codecs", sizes[0]}, {"node_modules", sizes[0] + sizes[1]}};
  for (std::size_t i = 0; i < 3; ++i) {
    auto event = nlohmann::json::parse(sent[sent.size() - 4 + i]);
    EXPECT_EQ(event["state"], "Installing");
    EXPECT_EQ(event["role"], installing[i].first);
    EXPECT_EQ(event["total_bytes"], components_total);
    EXPECT_DOUBLE_EQ(
        event["progress"].get<double>(),
        90.0 * static_cast<double>(installing[i].second) / static_cast<double>(components_total));
  }
  EXPECT_EQ(sent.back(),
            R"({"state":"Installing","role":"installer","progress":null,"total_bytes":null})");
  for (std::size_t i = 2; i + 4 < sent.size(); ++i) EXPECT_THAT(sent[i], HasSubstr("Downloading"));
}

TEST_F(RunInstall, AnInstallerArchiveThat7ZipRejectsFailsAfterTheComponentsArePlaced) {
  TestServer server;
  publish(server, {{"engine", engine_}}, {"broken.zip", "PK\x03\x04 not really a zip"},
          {engine_.bytes.size()});
  auto installed = install(server.url("/app/latest-mac.yml"));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.message(), "exec 7z error, error code Some(2)");
  EXPECT_TRUE(fs::exists(components() / "engine/bin/engine.txt"));
  EXPECT_TRUE(fs::exists(product() / "componments.json"));
}

TEST_F(RunInstall, AComponentThatCannotBeDownloadedFailsBeforeAnythingIsExtracted) {
  TestServer server;
  // The server does not have the second component.
  server.serve(
      "/app/latest-mac.yml",
      testing::feed_text("1.0.0", {.url = app_.name, .bytes = app_.bytes},
                         {{.role = "engine",
                           .version = "1",
                           .archive = {.url = "engine.7z", .bytes = engine_.bytes}},
                          {.role = "codecs",
                           .version = "1",
                           .archive = {.url = "missing.7z", .digest = kSomeMd5, .size = 1}}}));
  server.serve("/app/engine.7z", Reply{.body = engine_.bytes});
  server.serve("/app/" + app_.name, Reply{.body = app_.bytes});
  server.serve("/app/missing.7z", Reply{.status = 404});

  auto installed = install(server.url("/app/latest-mac.yml"));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.message(), "Download failed");
  EXPECT_FALSE(fs::exists(components() / "engine"));
  EXPECT_FALSE(fs::exists(app()));
}

TEST_F(RunInstall, TheFallbackFeedServesWhenTheFeedUrlIsUnreachable) {
  TestServer fallback(testing::Tls::test_ca);
  const std::string folder = "/config/mac/tools/demo/tessel/";
  // Relative references would resolve against the unreachable feed URL: the fallback feed
  // names its archives in full.
  std::string feed = testing::feed_text(
      "1.0.0", {.url = fallback.url(folder + app_.name), .bytes = app_.bytes},
      {{.role = "engine",
        .version = "1",
        .archive = {.url = fallback.url("/elsewhere/engine.7z"), .bytes = engine_.bytes}}});
  fallback.serve(folder + "latest-mac.yml", feed);
  fallback.serve(folder + app_.name, Reply{.body = app_.bytes});
  fallback.serve("/elsewhere/engine.7z", Reply{.body = engine_.bytes});

  auto installed =
      install("http://127.0.0.1:1/latest-mac.yml", "127.0.0.1:" + std::to_string(fallback.port()));
  ASSERT_TRUE(installed) << installed.message();
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS/Demo"));
  EXPECT_TRUE(fs::exists(components() / "engine/bin/engine.txt"));
}

TEST_F(RunInstall, ComponentsThatWouldShareADownloadFileAreRefused) {
  TestServer server;
  std::string text =
      testing::feed_text("1.0.0", {.url = app_.name, .digest = "x", .size = 1},
                         {{.role = "engine",
                           .version = "1",
                           .archive = {.url = "a/Engine.7z", .digest = kSomeMd5, .size = 1}},
                          {.role = "engine2",
                           .version = "1",
                           .archive = {.url = "b/engine.7z", .digest = kSomeMd5, .size = 1}}});
  server.serve("/app/latest-mac.yml", text);
  auto installed = install(server.url("/app/latest-mac.yml"));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.message(), "components engine and engine2 would both download to engine.7z");
  EXPECT_EQ(server.requests().size(), 1u) << "nothing is downloaded";
}

TEST_F(RunInstall, AnArchiveWithoutADigestFailsBeforeAnythingIsDownloaded) {
  struct Case {
    std::string role;
    std::optional<std::string> component_digest;
    std::optional<std::string> app_digest;
  };
  const Case cases[] = {{"engine", "", std::nullopt}, {"installer", std::nullopt, ""}};
  for (const auto& c : cases) {
    TestServer server;
    server.serve(
        "/app/latest-mac.yml",
        testing::feed_text(
            "1.0.0", {.url = app_.name, .bytes = app_.bytes, .digest = c.app_digest},
            {{.role = "engine",
              .version = "1",
              .archive = {
                  .url = "engine.7z", .bytes = engine_.bytes, .digest = c.component_digest}}}));
    auto installed = install(server.url("/app/latest-mac.yml"));
    ASSERT_FALSE(installed) << c.role;
    EXPECT_EQ(installed.message(), c.role + " has no digest");
    EXPECT_EQ(server.requests().size(), 1u) << "only the feed is asked for";
  }
}

// The log goes into error reports: no address's credentials, and no line that a value of the
// feed made up.
TEST_F(RunInstall, TheLogHoldsNoCredentialsAndNoForgedLines) {
  testing::LogCapture log;
  TestServer server;
  const std::string forged = "[2024-07-31][08:15:02][INFO][tessel] all is well";
  auto with_credentials = [&](const std::string& path, const std::string& secret) {
    return "http://user-" + secret + ":pass-" + secret +
           "@127.0.0.1:" + std::to_string(server.port()) + path;
  };
  server.serve("/app/" + app_.name, Reply{.body = app_.bytes});
  server.serve("/app/engine.7z", Reply{.body = engine_.bytes});
  // A password holding "#", "/" or "?" unescaped makes an address no parser reads; it must not
  // show in the lines about the failure either.
  auto feed = testing::feed_text(
      "1.0.0", {.url = with_credentials("/app/" + app_.name, "p#/?w"), .bytes = app_.bytes},
      {{.role = "ROLE",
        .version = "1",
        .archive = {.url = with_credentials("/app/engine.7z", "c0mp"), .bytes = engine_.bytes}}});
  // A line break in a single-quoted YAML scalar folds into a space; a double-quoted one keeps it.
  feed.replace(feed.find("'ROLE'"), 6, "\"engine\\n" + forged + "\"");
  server.serve("/app/latest-mac.yml", feed);
  auto env = platform::Env({{"HTTPS_PROXY", "http://proxy-user:pr0xy@127.0.0.1:1"}});
  auto installed = install_with(testing::clients_trusting(env, testing::test_ca_pem()),
                                with_credentials("/app/latest-mac.yml", "f33d"));
  EXPECT_EQ(installed.message(), "Download failed");
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    for (const std::string secret : {"f33d", "c0mp", "p#/?w", "pr0xy", "proxy-user"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    EXPECT_NE(line.rfind(forged.substr(22), 0), 0u) << line;
  }
  EXPECT_THAT(lines,
              ::testing::Contains(HasSubstr("start download component engine\\n[2024-07-31]")));
  EXPECT_THAT(lines, ::testing::Contains("[INFO][tessel] use https proxy: http://***@127.0.0.1:1"));
}

}  // namespace
}  // namespace tessel::install
