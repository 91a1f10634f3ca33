// Installations refused before anything is downloaded: the feed, the product's lock, the
// download file names, plain http without a digest and the room on the disk.
#include "unit/install/run_install_fixture.h"

namespace tessel::install::run_install_tests {
namespace {

TEST_F(RunInstall, AFeedGivingARoleTwiceOrTheApplicationsOwnFailsAtOnce) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"installer"}, "the role `installer` is the application's own"},
      {{"engine", "codecs", "engine"}, "the role `engine` is given twice"},
      {{"Engine", "engine"}, "the role `engine` is given twice (as `Engine`"},
  };
  for (const auto& [roles, error] : cases) {
    SCOPED_TRACE(error);
    TestServer server;
    std::vector<std::pair<std::string, Archive>> archives;
    for (std::size_t i = 0; i < roles.size(); ++i) {
      archives.push_back({roles[i], {"c" + std::to_string(i) + ".zip", codecs_.bytes}});
    }
    publish(server, archives, app_, std::vector<std::uint64_t>(roles.size(), 0));

    auto installed = install(server.url("/app/latest-mac.yml"));

    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.message(), HasSubstr(error));
    EXPECT_FALSE(fs::exists(app()));
  }
}

// The product folder and the download cache must be the user's alone. A link planted at either
// name is refused rather than followed: the folder it points at keeps its bits.
TEST_F(RunInstall, ALinkAtAPrivateFolderNameIsRefusedAndItsTargetKeepsItsBits) {
  TestServer server;
  publish(server, {{"engine", engine_}}, app_, {0});
  for (const auto& planted : {product(), cache()}) {
    SCOPED_TRACE(planted.filename().string());
    auto outside = home() / "outside";
    fs::create_directories(outside);
    fs::permissions(outside, fs::perms::all);
    fs::create_directories(planted.parent_path());
    fs::create_directory_symlink(outside, planted);

    auto installed = install(server.url("/app/latest-mac.yml"));

    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.message(), HasSubstr(planted.string() + " is a symbolic link"));
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms::all);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(app()));
    EXPECT_EQ(server.count("/app/engine.7z"), 0u);
    fs::remove(planted);
    fs::remove(outside);
  }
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

// An empty digest means "not checked": such an archive is installed as it comes, with a warning,
// unless it comes over plain http.
TEST_F(RunInstall, AnArchiveWithoutADigestIsInstalledUncheckedButNeverOverPlainHttp) {
  struct Case {
    std::string role;
    std::optional<std::string> component_digest;
    std::optional<std::string> app_digest;
    testing::Tls tls;
    std::string refusal;  // empty: installed
  };
  const Case cases[] = {
      {"engine", "", std::nullopt, testing::Tls::none,
       "engine has no digest and its address is plain http"},
      {"installer", std::nullopt, "", testing::Tls::none,
       "installer has no digest and its address is plain http"},
      {"engine", "", std::nullopt, testing::Tls::test_ca, ""},
      {"installer", std::nullopt, "", testing::Tls::test_ca, ""},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    TestServer server(c.tls);
    server.serve("/app/" + app_.name, Reply{.body = app_.bytes});
    server.serve("/app/engine.7z", Reply{.body = engine_.bytes});
    server.serve(
        "/app/latest-mac.yml",
        testing::feed_text(
            "1.0.0", {.url = app_.name, .bytes = app_.bytes, .digest = c.app_digest},
            {{.role = "engine",
              .version = "1",
              .archive = {
                  .url = "engine.7z", .bytes = engine_.bytes, .digest = c.component_digest}}}));
    auto installed = install(server.url("/app/latest-mac.yml"));
    auto name = c.role + (c.tls == testing::Tls::none ? " over http" : " over https");
    if (!c.refusal.empty()) {
      ASSERT_FALSE(installed) << name;
      EXPECT_EQ(installed.message(), c.refusal) << name;
      EXPECT_EQ(server.requests().size(), 1u) << name << ": only the feed is asked for";
      continue;
    }
    ASSERT_TRUE(installed) << name << ": " << installed.message();
    EXPECT_EQ(read_file(components() / "engine/bin/engine.txt"), "engine") << name;
    EXPECT_EQ(run_app(), "1.0\n") << name;
    EXPECT_THAT(log.lines(),
                ::testing::Contains("[WARN][tessel] " + c.role + " has no digest: not checked"))
        << name;
    auto record = nlohmann::json::parse(read_file(product() / "componments.json"));
    if (c.role == "engine") {
      EXPECT_EQ(record["engine"]["md5"], "") << name;
    }
  }
}

// Refused at the start is only what the download cache cannot hold.
TEST_F(RunInstall, TooLittleRoomForTheDownloadsFailsAtOnceSayingHowMuchIsNeededAndFree) {
  testing::SmallFileSystem small(1 << 20);
  if (!small.mounted()) GTEST_SKIP() << small.error();
  home_elsewhere_ = small.path();
  TestServer server;
  // 600 + 500 KB to download.
  server.serve("/app/latest-mac.yml",
               testing::feed_text(
                   "2.0.0", {.url = app_.name, .bytes = app_.bytes, .size = 500000},
                   {{.role = "engine",
                     .version = "2",
                     .archive = {.url = engine_.name, .bytes = engine_.bytes, .size = 600000}}}));

  auto installed = install(server.url("/app/latest-mac.yml"));

  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.message(),
              ::testing::MatchesRegex("not enough free space on " + cache().string() +
                                      ": 1.1 MB needed, [0-9.]+ (KB|MB) free"));
  EXPECT_EQ(server.requests().size(), 1u) << "nothing but the feed is asked for";
  EXPECT_FALSE(fs::exists(app()));
}

// A file system that holds the archives and their content is enough, although it could not hold
// three times the archives; an archive an earlier run left at a download's path counts as room
// for that download.
TEST_F(RunInstall, AFileSystemThatHoldsTheArchivesAndTheirContentIsEnough) {
  struct Case {
    std::string what;
    std::size_t content;  // bytes that do not compress
    std::size_t left_in_cache;
  };
  const Case cases[] = {
      {"three times the archive does not fit", 380000, 0},
      {"the download fits only in place of the earlier archive", 450000, 600000},
  };
  for (const auto& c : cases) {
    testing::SmallFileSystem small(1 << 20);
    if (!small.mounted()) GTEST_SKIP() << small.error();
    home_elsewhere_ = small.path();
    std::string noise(c.content, '\0');
    std::uint32_t state = 7;
    for (auto& byte : noise) byte = static_cast<char>((state = state * 1664525 + 1013904223) >> 24);
    Archive engine{"engine.zip", testing::zip_archive({{"engine/blob.bin", noise}})};
    if (c.left_in_cache > 0) {
      write_file(product() / "installer-cache" / engine.name, std::string(c.left_in_cache, 'x'));
    }
    TestServer server;
    server.serve("/app/latest-mac.yml",
                 testing::feed_text("2.0.0", {.url = app_.name, .bytes = app_.bytes},
                                    {{.role = "engine",
                                      .version = "2",
                                      .archive = {.url = engine.name, .bytes = engine.bytes}}}));
    server.serve("/app/" + engine.name, Reply{.body = engine.bytes});
    server.serve("/app/" + app_.name, Reply{.body = app_.bytes});

    auto installed = install(server.url("/app/latest-mac.yml"));

    ASSERT_TRUE(installed) << c.what << ": " << installed.message();
    EXPECT_EQ(run_app(), "1.0\n") << c.what;
    EXPECT_TRUE(read_file(components() / "engine/blob.bin") == noise) << c.what;
  }
}

TEST_F(RunInstall, OfTwoInstallersStartedTogetherOneInstallsAndTheOtherTouchesNothing) {
  TestServer server;
  // About a second, so the winner still holds the product when the other asks for it.
  publish(server, {{"engine", engine_}, {"codecs", codecs_}}, app_, {0, 0},
          engine_.bytes.size() + 1);
  const auto feed_url = server.url("/app/latest-mac.yml");
  testing::StateLog other_states;
  parser::FeedCache other_cache;
  std::optional<Result<void>> first, second;
  {
    std::thread one([&] { first = run_install(app_info(feed_url), states_.sender(), context()); });
    std::thread two([&] {
      auto other = context();
      InstallContext separate{.env = other.env,
                              .make_client = other.make_client,
                              .config_host = other.config_host,
                              .seven_zip = other.seven_zip,
                              .children = other.children,
                              .cache = other_cache};
      second = run_install(app_info(feed_url), other_states.sender(), separate);
    });
    one.join();
    two.join();
  }

  ASSERT_TRUE(first && second);
  ASSERT_NE(first->ok(), second->ok()) << (first->ok() ? second : first)->message();
  const auto& refused = first->ok() ? *second : *first;
  EXPECT_EQ(refused.message(), "another installation of Demo is running");
  for (const auto& archive : {engine_.name, codecs_.name, app_.name}) {
    EXPECT_EQ(server.count("/app/" + archive), 1u) << archive << ": one range, no probe";
  }
  EXPECT_EQ(read_file(components() / "engine/bin/engine.txt"), "engine");
  EXPECT_EQ(read_file(components() / "codecs/readme.txt"), "codecs");
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS/Demo"));
  EXPECT_TRUE(fs::is_empty(product() / "installer-cache"));

  // Once the first has finished, the other's retry installs.
  auto retried = install(feed_url);
  EXPECT_TRUE(retried) << retried.message();
}

TEST_F(RunInstall, OnlyALiveHolderOfTheProductsLockBlocks) {
  TestServer server;
  publish(server, {{"engine", engine_}}, app_, {0});
  auto lock_file = product() / "installer.lock";
  fs::create_directories(product());
  // Another process holds the lock, as a running installer does.
  testing::HostProcess holder({"/usr/bin/flock", lock_file.string(), "/bin/sleep", "60"}, {});
  for (;;) {
    auto probe = platform::FileLock::try_lock(lock_file);
    ASSERT_TRUE(probe) << probe.message();
    if (!*probe) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  auto blocked = install(server.url("/app/latest-mac.yml"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.message(), "another installation of Demo is running");
  EXPECT_EQ(server.count("/app/engine.7z"), 0u);
  EXPECT_FALSE(fs::exists(components()));
  EXPECT_FALSE(fs::exists(product() / "installer-cache"));

  holder.kill_group();  // it crashes; its lock file stays behind
  ASSERT_TRUE(fs::exists(lock_file));
  // The killed `sleep` held the lock too; the kernel lets it go once that one has ended as well.
  for (int i = 0; i < 500; ++i) {
    auto probe = platform::FileLock::try_lock(lock_file);
    ASSERT_TRUE(probe) << probe.message();
    if (*probe) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto installed = install(server.url("/app/latest-mac.yml"));
  ASSERT_TRUE(installed) << installed.message();
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS/Demo"));
}

}  // namespace
}  // namespace tessel::install::run_install_tests
