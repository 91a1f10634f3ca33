// Installations started before the page asks: until the gate opens they only download and
// unpack into the download cache.
#include "support/wait_until.h"
#include "unit/install/run_install_fixture.h"

namespace tessel::install::run_install_tests {
namespace {

TEST_F(RunInstall, AnEarlyStartMakesNoApplicationsFolderBeforeItsGateOpens) {
  TestServer server;
  publish(server, {{"engine", engine_}}, app_, {0});
  RunGate gate;
  Result<void> outcome;
  std::thread early([&] {
    outcome =
        run_install(app_info(server.url("/app/latest-mac.yml")), states_.sender(), context(), gate);
  });
  testing::wait_until([&] { return fs::exists(cache() / "engine.7z"); }, std::chrono::seconds(30));
  EXPECT_TRUE(fs::exists(cache() / "engine.7z"));
  EXPECT_FALSE(fs::exists(app().parent_path()));
  gate.open();
  early.join();
  ASSERT_TRUE(outcome) << outcome.message();
  EXPECT_EQ(run_app(), "1.0\n");
}

// Started early, an installation downloads into its cache and waits: nothing it installs changes
// until its gate opens, and a cancelled one changes nothing at all.
TEST_F(RunInstall, AnEarlyStartUnpacksOnlyIntoItsCacheBeforeItsGateOpens) {
  testing::SmallFileSystem small(8 << 20);
  struct Case {
    std::string what;
    bool app_elsewhere;  // the applications folder on another file system than the cache
    bool open;
    std::set<std::string> staged_early;
  };
  const std::set<std::string> components_only = {"component 0", "component 1"};
  const Case cases[] = {
      {"cancelled", false, false, {"app", "component 0", "component 1"}},
      {"opened", false, true, {"app", "component 0", "component 1"}},
      {"another file system, cancelled", true, false, components_only},
      {"another file system, opened", true, true, components_only},
  };
  const Archive newer = {
      "Demo-2.0.zip",
      testing::zip_archive({{"Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 2.0\n", 0100755}})};
  // What this run has unpacked into its staging in the cache.
  auto staged = [this] {
    std::set<std::string> found;
    for (const auto& name : staging_in(cache())) {
      if (name.starts_with(".Demo.app.new-")) found.insert("app");
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(cache() / name, ec)) {
        if (!fs::is_empty(entry.path() / "unpacked", ec) && !ec) {
          found.insert("component " + entry.path().filename().string());
        }
      }
    }
    return found;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.app_elsewhere) {
      if (!small.mounted()) GTEST_SKIP() << small.error();
      home_elsewhere_ = small.path();
      data_elsewhere_ = home_ / "data";
    }
    auto earlier = install_earlier();
    TestServer server;
    publish(server, {{"engine", engine_}, {"codecs", codecs_}}, newer, {0, 0});
    RunGate gate;
    Result<void> outcome;
    std::thread early([&] {
      outcome = run_install(app_info(server.url("/app/latest-mac.yml")), states_.sender(),
                            context(), gate);
    });
    // Every archive has arrived and what may be is unpacked, yet the installation is as it was.
    testing::wait_until([&] { return staged() == c.staged_early; }, std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(staged(), c.staged_early);
    EXPECT_EQ(installation(), earlier);
    if (c.open) {
      gate.open();
    } else {
      gate.cancel();
    }
    early.join();
    if (c.open) {
      ASSERT_TRUE(outcome) << outcome.message();
      EXPECT_EQ(run_app(), "2.0\n");
      EXPECT_EQ(fs::directory_iterator(app().parent_path())->path(), app()) << "nothing else";
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.message(), "the installation was cancelled");
      EXPECT_EQ(installation(), earlier);
    }
    EXPECT_EQ(staging_in(cache()), std::vector<std::string>{});
    // The next case starts from nothing.
    fs::remove_all(product());
    fs::remove_all(app().parent_path());
  }
}

}  // namespace
}  // namespace tessel::install::run_install_tests
