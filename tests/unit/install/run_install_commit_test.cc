// Updates that fail or are killed while unpacking or swapping into place leave the earlier
// product or the new one, whole; administrator rights asked for only where they mend something.
#include <sys/stat.h>
#include <unistd.h>

#include "support/bind_mount.h"
#include "support/maker_archives.h"
#include "support/wait_until.h"
#include "unit/install/run_install_fixture.h"

namespace tessel::install::run_install_tests {
namespace {

// Every failure of an update leaves the earlier installation byte for byte, and nothing of its
// own behind.
TEST_F(RunInstall, AnUpdateThatFailsAnywhereLeavesTheEarlierInstallationIntact) {
  auto earlier = install_earlier();
  ASSERT_TRUE(earlier.contains(components().string() + "/engine/bin/engine.txt"));
  ASSERT_TRUE(earlier.contains((product() / "componments.json").string()));
  // The update's own archives, each told apart from the earlier ones.
  auto staging = home_ / "update";
  write_file(staging / "engine/bin/engine.txt", "engine 2");
  ASSERT_TRUE(testing::add_to_7z(TESSEL_SEVEN_ZIP, home_ / "engine-2.7z", staging, {"engine"}));
  Archive engine{"engine-2.7z", read_file(home_ / "engine-2.7z")};
  Archive codecs{"codecs-2.zip", testing::zip_archive({{"codecs/readme.txt", "codecs 2"}})};
  Archive app{
      "Demo-2.0.zip",
      testing::zip_archive({{"Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 2.0\n", 0100755}})};
  // Runs the real 7-Zip, except on the update's application, where it ends by a signal.
  auto killed_on_app = write_file(home_ / "bin/7z",
                                  "#!/bin/sh\n"
                                  "case \"$*\" in *demo-2.0.zip*) kill -KILL $$;; esac\n"
                                  "exec " TESSEL_SEVEN_ZIP " \"$@\"\n");
  fs::permissions(killed_on_app, fs::perms::owner_all);
  struct Case {
    std::string what;
    Archive codecs;
    Archive app;
    fs::path seven_zip;
    std::string message;
  };
  const Case cases[] = {
      {"a bad installer archive",
       codecs,
       {"Demo-2.0.zip", "PK\x03\x04 not really a zip"},
       TESSEL_SEVEN_ZIP,
       "exec 7z error, error code Some(2)"},
      {"an installer archive without Demo.app",
       codecs,
       {"Demo-2.0.zip", testing::zip_archive({{"Other.app/Contents/MacOS/Other", "x"}})},
       TESSEL_SEVEN_ZIP,
       "the installer archive holds no Demo.app"},
      {"7-Zip ended by a signal", codecs, app, killed_on_app, "exec 7z error, ended by signal 9"},
      {"a component archive that fails",
       {"codecs-2.zip", "PK\x03\x04 not really a zip"},
       app,
       TESSEL_SEVEN_ZIP,
       "exec 7z error, error code Some(2)"},
  };
  for (const auto& c : cases) {
    TestServer server;
    publish(server, {{"engine", engine}, {"codecs", c.codecs}}, c.app, {0, 0});
    seven_zip_.program = c.seven_zip;
    testing::LogCapture log;

    auto installed = install(server.url("/app/latest-mac.yml"));

    ASSERT_FALSE(installed) << c.what;
    EXPECT_EQ(installed.message(), c.message) << c.what;
    EXPECT_EQ(installation(), earlier) << c.what;
    EXPECT_EQ(run_app(), "1.0\n") << c.what;
    EXPECT_THAT(log.lines(),
                ::testing::Not(::testing::Contains("[INFO][tessel] installer completed")));
  }

  // The next run, with a repaired feed, installs the update.
  seven_zip_.program = TESSEL_SEVEN_ZIP;
  TestServer server;
  publish(server, {{"engine", engine}, {"codecs", codecs}}, app, {0, 0});
  auto installed = install(server.url("/app/latest-mac.yml"));
  ASSERT_TRUE(installed) << installed.message();
  EXPECT_EQ(read_file(components() / "engine/bin/engine.txt"), "engine 2");
  EXPECT_EQ(run_app(), "2.0\n");
}

TEST_F(RunInstall, AnUpdateThatFillsTheDiskWhileUnpackingLeavesTheEarlierInstallationIntact) {
  testing::SmallFileSystem small(4 << 20);
  if (!small.mounted()) GTEST_SKIP() << small.error();
  home_elsewhere_ = small.path();
  auto earlier = install_earlier();
  // A small archive of an application that unpacks to far more than the file system holds.
  write_file(home_ / "big/Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 2.0\n");
  fs::permissions(home_ / "big/Demo.app/Contents/MacOS/Demo", fs::perms::owner_all);
  write_file(home_ / "big/Demo.app/Contents/Resources/big.bin", std::string(16 << 20, '\0'));
  ASSERT_TRUE(testing::add_to_7z(TESSEL_SEVEN_ZIP, home_ / "Demo-2.0.7z", home_ / "big",
                                 {"Demo.app"}, {"-mx1"}));
  TestServer server;
  publish(server, {{"engine", engine_}}, {"Demo-2.0.7z", read_file(home_ / "Demo-2.0.7z")}, {0});

  auto installed = install(server.url("/app/latest-mac.yml"));

  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.message(),
            "no space left on " + small.path().string() + ": the file system is full");
  EXPECT_EQ(installation(), earlier);
  EXPECT_EQ(run_app(), "1.0\n");
}

// Stand-ins for the authentication program: each notes how it was called, then grants the rights
// (clears the flag on the paths it is given and on their folders, and runs the command) or
// refuses.
struct StandInPrompts {
  explicit StandInPrompts(const fs::path& dir) : calls(dir / "prompted") {
    auto note = "#!/bin/sh\necho \"$*\" >> '" + calls.string() + "'\n";
    write_file(dir / "grant", note +
                                  "for arg; do [ -e \"$arg\" ] && chattr -R -i \"$arg\" "
                                  "\"$(dirname \"$arg\")\" 2>/dev/null; done\nexec \"$@\"\n");
    write_file(dir / "refuse", note + "echo 'Request dismissed' >&2\nexit 126\n");
    for (const char* name : {"grant", "refuse"}) fs::permissions(dir / name, fs::perms::owner_all);
    grant = {.prompt = (dir / "grant").string()};
    refuse = {.prompt = (dir / "refuse").string()};
  }
  std::string prompted() const { return read_file(calls); }

  fs::path calls;
  platform::PrivilegedPrograms grant;
  platform::PrivilegedPrograms refuse;
};

TEST_F(RunInstall, AnApplicationTheUserMayNotReplaceIsSwappedByThePrivilegedCommandOrLeftAlone) {
  // Refused to the user: the application itself, or the whole applications folder (where no
  // staging could even be made beside the application).
  const std::pair<std::string, fs::path> cases[] = {
      {"the application", app()}, {"the applications folder", app().parent_path()}};
  for (const auto& [what, locked] : cases) {
    SCOPED_TRACE(what);
    auto earlier = install_earlier();
    ImmutableBelow cleanup{home_.path()};
    if (!set_immutable(locked, true)) GTEST_SKIP() << "this file system has no immutable flag";
    StandInPrompts prompts(home_ / "bin");
    TestServer server;
    publish(server, {{"engine", engine_}, {"codecs", codecs_}, {"node_modules", node_modules_}},
            app2_, {0, 0, 0});
    auto feed_url = server.url("/app/latest-mac.yml");
    auto install_context = context();
    install_context.privileged = prompts.refuse;

    auto refused = run_install(app_info(feed_url), states_.sender(), install_context);

    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Request dismissed\n");
    // One privileged step, the application's, asked for once the others are made; refused, they
    // are undone.
    EXPECT_THAT(prompts.prompted(), ::testing::StartsWith("/bin/sh -c "));
    EXPECT_THAT(prompts.prompted(),
                HasSubstr(" sh " + app().string() + " " + (cache() / ".Demo.app.new-").string()));
    EXPECT_EQ(installation(), earlier);
    EXPECT_EQ(run_app(), "1.0\n");

    install_context.privileged = prompts.grant;
    auto granted = run_install(app_info(feed_url), states_.sender(), install_context);
    ASSERT_TRUE(granted) << granted.message();
    EXPECT_EQ(run_app(), "2.0\n");
    EXPECT_EQ(fs::directory_iterator(app().parent_path())->path(), app()) << "nothing else left";
    auto prompted = prompts.prompted();
    EXPECT_EQ(std::count(prompted.begin(), prompted.end(), '\n'), 2) << "asked once a run";

    // The next case starts from nothing.
    fs::remove_all(home_ / "bin");
    fs::remove_all(product());
    fs::remove_all(app().parent_path());
  }
}

TEST_F(RunInstall, AReplacedCopyTheUserMayNotRemoveIsRemovedWithRightsOrLeftForLater) {
  install_earlier();
  ImmutableBelow cleanup{home_.path()};
  if (!set_immutable(app() / "Contents/Info.plist", true)) {
    GTEST_SKIP() << "this file system has no immutable flag";
  }
  StandInPrompts prompts(home_ / "bin");
  TestServer server;
  publish(server, {}, app2_, {});
  auto install_context = context();
  install_context.privileged = prompts.refuse;

  // The new application is in place whether or not the old copy can go.
  auto refused =
      run_install(app_info(server.url("/app/latest-mac.yml")), states_.sender(), install_context);
  ASSERT_TRUE(refused) << refused.message();
  EXPECT_EQ(run_app(), "2.0\n");
  // Exchanged with its successor, the replaced copy took the successor's place in the cache.
  EXPECT_THAT(prompts.prompted(),
              ::testing::StartsWith("/bin/rm -rf " + (cache() / ".Demo.app.new-").string()));
  EXPECT_EQ(fs::directory_iterator(app().parent_path())->path(), app());
  EXPECT_EQ(staging_in(cache()).size(), 1u) << "the replaced copy waits for a later run";

  install_context.privileged = prompts.grant;
  fs::remove(prompts.calls);
  auto granted =
      run_install(app_info(server.url("/app/latest-mac.yml")), states_.sender(), install_context);
  ASSERT_TRUE(granted) << granted.message();
  EXPECT_EQ(run_app(), "2.0\n");
}

TEST_F(RunInstall, AFailureThatRightsCannotMendNeverPrompts) {
  auto earlier = install_earlier();
  // A mount point cannot be renamed, whoever asks.
  testing::BindMount mount(app());
  if (!mount.mounted()) GTEST_SKIP() << "cannot bind-mount (needs Linux and root)";
  StandInPrompts prompts(home_ / "bin");
  TestServer server;
  publish(server, {{"engine", engine2_}}, app2_, {0});
  auto install_context = context();
  install_context.privileged = prompts.grant;

  auto installed =
      run_install(app_info(server.url("/app/latest-mac.yml")), states_.sender(), install_context);

  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.message(), "cannot replace " + app().string() + ": Device or resource busy");
  EXPECT_FALSE(fs::exists(prompts.calls)) << prompts.prompted();
  EXPECT_EQ(installation(), earlier);
  EXPECT_EQ(run_app(), "1.0\n");
}

TEST_F(RunInstall, TheNextRunPutsBackAnInterruptedSwapAndRemovesWhatAKilledRunLeft) {
  auto earlier = install_earlier();
  // What a run killed between its two renames leaves: the application moved aside, its
  // successor staged, and staging folders of the components and of the application, in the
  // cache and (from a run that staged there) beside the application and in the product folder.
  auto applications = app().parent_path();
  fs::rename(app(), applications / "Demo.app.replaced");
  for (const auto& folder : {applications, cache()}) {
    write_file(folder / ".Demo.app.new-0123456789abcdef/Contents/MacOS/Demo", "new");
    write_file(folder / ".Demo.app.unpack-0123456789abcdef/other.txt", "x");
  }
  for (const auto& folder : {product(), cache()}) {
    write_file(folder / "installer-staging-0123456789abcdef/0/unpacked/engine/x", "x");
  }
  // A folder of the user's that merely looks like staging: none is ever made there.
  const auto users = applications / "installer-staging-of-mine";
  write_file(users / "notes.txt", "mine");
  TestServer server;
  // This run fails too, at its downloads: the clean-up comes before them.
  server.serve("/app/latest-mac.yml",
               testing::feed_text("2.0.0", {.url = "missing.zip", .bytes = "x"}, {}));

  auto installed = install(server.url("/app/latest-mac.yml"));

  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.message(), "Download failed");
  EXPECT_EQ(read_file(users / "notes.txt"), "mine");
  fs::remove_all(users);
  EXPECT_EQ(installation(), earlier);
  EXPECT_EQ(staging_in(cache()), std::vector<std::string>{});
  EXPECT_EQ(run_app(), "1.0\n");
}

TEST_F(RunInstall, AnInstallerKilledWhileUnpackingLeavesTheEarlierApplicationIntact) {
  using namespace std::chrono_literals;
  auto earlier = install_earlier();
  // An application that takes 7-Zip a few seconds to write out.
  auto big = home_ / "big/Demo.app/Contents/Resources/big.bin";
  write_file(home_ / "big/Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 2.0\n");
  fs::permissions(home_ / "big/Demo.app/Contents/MacOS/Demo", fs::perms::owner_all);
  write_file(big, "");
  fs::resize_file(big, 384 << 20);
  ASSERT_TRUE(testing::add_to_7z(TESSEL_SEVEN_ZIP, home_ / "Demo-2.0.7z", home_ / "big",
                                 {"Demo.app"}, {"-mx1"}));
  fs::remove_all(home_ / "big");
  TestServer server;
  publish(server, {{"engine", engine_}}, {"Demo-2.0.7z", read_file(home_ / "Demo-2.0.7z")}, {0});
  // Everything but what a run stages.
  auto installed_part = [](std::map<std::string, std::string> entries) {
    std::erase_if(entries, [](const auto& entry) { return entry.second == "staging"; });
    return entries;
  };

  testing::HostProcess installer(
      {TESSEL_INSTALL_ONCE, home().string(), server.url("/app/latest-mac.yml"), TESSEL_SEVEN_ZIP},
      {});
  auto unpacking = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cache(), ec)) {
      if (fs::exists(entry.path() / "unpacked/Demo.app/Contents/Resources/big.bin")) return true;
    }
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + 60s;
  testing::wait_until([&] { return unpacking() || !installer.running(); }, deadline, 2ms);
  ASSERT_TRUE(unpacking()) << "7-Zip never started on the application";
  installer.kill_alone();  // as a crash ends it; the 7-Zip it started runs on

  EXPECT_EQ(installed_part(installation()), earlier);
  EXPECT_EQ(run_app(), "1.0\n");
  testing::wait_until([&] { return !installer.group_alive(); }, deadline);
  EXPECT_EQ(installed_part(installation()), earlier) << "the orphaned 7-Zip wrote only staging";
  EXPECT_NE(staging_in(cache()), std::vector<std::string>{}) << "the killed run left its staging";

  // The next run removes what the killed one left and installs.
  TestServer repaired;
  publish(repaired, {{"engine", engine_}}, app2_, {0});
  auto next = install(repaired.url("/app/latest-mac.yml"));
  ASSERT_TRUE(next) << next.message();
  EXPECT_EQ(run_app(), "2.0\n");
  auto after = installation();
  EXPECT_EQ(installed_part(after), after) << "no staging is left";
  EXPECT_EQ(staging_in(cache()), std::vector<std::string>{}) << "no staging is left";
}

// Killed at each point of its commit (after each swap of two components, the records and the
// application, and while the administrator prompt is open), the installer leaves a product that
// the next start makes wholly the earlier or wholly the new one, records included, with no
// staging left.
TEST_F(RunInstall, AnInstallerKilledAnywhereInItsCommitLeavesTheOldOrTheNewProduct) {
  using namespace std::chrono_literals;
  TestServer server;
  publish(server, {{"engine", engine2_}, {"codecs", codecs2_}}, app2_, {0, 0});
  const auto feed_url = server.url("/app/latest-mac.yml");
  auto start_afresh = [&] {
    fs::remove_all(product());
    fs::remove_all(app().parent_path());
  };
  auto earlier = install_earlier();
  ASSERT_TRUE(install(feed_url));
  const auto updated = installation();
  ASSERT_NE(updated, earlier);

  // A prompt that holds until it is ended.
  const auto prompt = home_ / "bin/held-prompt";
  const auto prompted = home_ / "prompted";
  write_file(prompt, "#!/bin/sh\ntouch '" + prompted.string() + "'\nexec sleep 600\n");
  fs::permissions(prompt, fs::perms::owner_all);

  struct Point {
    std::string name;
    bool updates;
  };
  const Point points[] = {{"swap 1", true}, {"swap 2", true},  {"swap 3", true},
                          {"swap 4", true}, {"swapped", true}, {"prompt", false}};
  for (const auto& point : points) {
    SCOPED_TRACE(point.name);
    start_afresh();
    ASSERT_EQ(install_earlier(), earlier);
    ImmutableBelow cleanup{home_.path()};
    std::vector<std::string> argv = {TESSEL_INSTALL_ONCE, home().string(), feed_url,
                                     TESSEL_SEVEN_ZIP,    point.name,      prompt.string()};
    if (point.name == "prompt") {
      // Rights are needed: the applications folder refuses the user.
      if (!set_immutable(app().parent_path(), true)) {
        GTEST_SKIP() << "this file system has no immutable flag";
      }
      fs::remove(prompted);
    }
    {
      testing::HostProcess installer(argv, {});
      if (point.name == "prompt") {
        testing::wait_until([&] { return fs::exists(prompted) || !installer.running(); }, 60s, 2ms);
        ASSERT_TRUE(fs::exists(prompted)) << "the prompt never opened";
        installer.kill_group();
      } else {
        EXPECT_EQ(installer.wait_exit(60s), std::nullopt) << "killed, not ended";
      }
    }
    set_immutable(app().parent_path(), false);
    EXPECT_TRUE(fs::exists(product() / kCommitRecordName)) << "the record outlives the kill";

    // The next start, even one whose feed cannot be had, settles the commit first.
    auto next = install(server.url("/app/missing.yml"));
    ASSERT_FALSE(next);
    EXPECT_EQ(installation(), point.updates ? updated : earlier);
    EXPECT_EQ(run_app(), point.updates ? "2.0\n" : "1.0\n");
    EXPECT_EQ(staging_in(cache()), std::vector<std::string>{});
    EXPECT_EQ(staging_in(app().parent_path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(product() / kCommitRecordName));
    EXPECT_FALSE(fs::exists(platform::replaced_copy_path(app())));
  }
}

// With the component folder, or the applications folder, on a file system of its own (a separate
// data or home volume), an update killed just before any of its commit's renames leaves the whole
// old or the whole new product once the next installer has started, and updates work afterwards.
TEST_F(RunInstall, AnUpdateKilledAtEveryRenameAcrossMountsLeavesTheOldOrTheNewProduct) {
  using namespace std::chrono_literals;
  TestServer server;
  publish(server, {{"engine", engine2_}, {"codecs", codecs2_}}, app2_, {0, 0});
  const auto feed_url = server.url("/app/latest-mac.yml");

  for (const bool components_elsewhere : {true, false}) {
    const auto mount_point = components_elsewhere ? components() : app().parent_path();
    SCOPED_TRACE(mount_point);
    // Everything the product has, but the mount point itself, which is emptied.
    auto start_afresh = [&] {
      for (const auto& root : {product(), app().parent_path()}) {
        fs::create_directories(root);
        for (const auto& entry : fs::directory_iterator(root)) {
          if (entry.path() != mount_point) fs::remove_all(entry.path());
        }
      }
      for (const auto& entry : fs::directory_iterator(mount_point)) fs::remove_all(entry.path());
    };
    fs::create_directories(mount_point);
    testing::SmallFileSystem other(64 << 20, mount_point);
    if (!other.mounted()) GTEST_SKIP() << other.error();
    start_afresh();
    const auto earlier = install_earlier();
    ASSERT_TRUE(install(feed_url));
    const auto updated = installation();

    bool ran_through = false;
    for (int rename = 1; !ran_through && rename < 100; ++rename) {
      SCOPED_TRACE("killed before rename " + std::to_string(rename));
      start_afresh();
      ASSERT_EQ(install_earlier(), earlier);
      testing::HostProcess installer({TESSEL_INSTALL_ONCE, home().string(), feed_url,
                                      TESSEL_SEVEN_ZIP, "rename " + std::to_string(rename)},
                                     {});
      auto status = installer.wait_exit(60s);
      if (status == 0) {
        ran_through = true;  // the commit made fewer renames
        EXPECT_EQ(installation(), updated);
        continue;
      }
      EXPECT_EQ(status, std::nullopt) << "killed, not ended";

      auto next = install(server.url("/app/missing.yml"));
      ASSERT_FALSE(next);
      EXPECT_THAT(next.message(), ::testing::Not(HasSubstr("interrupted")));
      auto now = installation();
      EXPECT_TRUE(now == earlier || now == updated) << ::testing::PrintToString(now);
      EXPECT_EQ(run_app(), now == updated ? "2.0\n" : "1.0\n");
      EXPECT_FALSE(fs::exists(product() / kCommitRecordName));
    }
    EXPECT_TRUE(ran_through);
    start_afresh();
    install_earlier();
    ASSERT_TRUE(install(feed_url));
    EXPECT_EQ(installation(), updated);
    start_afresh();
  }
}

// A record of an interrupted commit that is not the product's own is set aside, never acted on,
// and the installation goes on: nothing outside the product moves, and the start never waits.
TEST_F(RunInstall, ARecordThatIsNotTheProductsOwnIsSetAsideAndTheInstallationGoesOn) {
  TestServer server;
  publish(server, {{"engine", engine2_}}, app2_, {0});
  const auto outside = home_ / "outside";
  auto record_moving = [this](const fs::path& target, std::vector<std::string> scratch = {}) {
    nlohmann::json swap = {{"target", target.string()},
                           {"staged", nullptr},
                           {"aside", (cache() / "aside").string()},
                           {"fresh", nullptr},
                           {"replaced", nullptr}};
    return nlohmann::json{{"swaps", {swap}}, {"scratch", scratch}, {"done", 0}}.dump();
  };
  struct Case {
    std::string name;
    std::function<void(const fs::path& record)> plant;
  };
  const Case cases[] = {
      {"a path outside",
       [&](const fs::path& record) { write_file(record, record_moving(outside / "keep")); }},
      {"a scratch place outside",
       [&](const fs::path& record) {
         write_file(record, record_moving(components() / "engine", {outside.string()}));
       }},
      {"a path that climbs out",
       [&](const fs::path& record) {
         write_file(record, record_moving(product() / ".." / ".." / ".." / "outside" / "keep"));
       }},
      {"another user's entry",
       [&](const fs::path& record) {
         ASSERT_EQ(::lchown(components().c_str(), 65534, 65534), 0);
         write_file(record, record_moving(components()));
       }},
      {"not a record", [](const fs::path& record) { write_file(record, "{\"swaps\": 7"); }},
      {"empty", [](const fs::path& record) { write_file(record, ""); }},
      {"a folder", [](const fs::path& record) { fs::create_directories(record / "inside"); }},
      {"a FIFO", [](const fs::path& record) { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); }},
      {"a link",
       [&](const fs::path& record) {
         write_file(outside / "record.json", record_moving(outside / "keep"));
         fs::create_symlink(outside / "record.json", record);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(product());
    fs::remove_all(app().parent_path());
    fs::remove_all(outside);
    write_file(outside / "keep/file", "kept");
    install_earlier();
    c.plant(product() / kCommitRecordName);
    const auto outside_before = testing::tree_of(outside);

    auto installed = install(server.url("/app/latest-mac.yml"));

    ASSERT_TRUE(installed) << installed.message();
    EXPECT_EQ(run_app(), "2.0\n");
    EXPECT_EQ(read_file(components() / "engine/bin/engine.txt"), "engine 2");
    EXPECT_EQ(testing::tree_of(outside), outside_before) << "nothing outside moved";
    EXPECT_FALSE(fs::exists(fs::symlink_status(product() / kCommitRecordName)));
    int set_aside = 0;
    for (const auto& entry : fs::directory_iterator(product())) {
      set_aside += entry.path().filename().string().starts_with("installer-commit.json.refused-");
    }
    EXPECT_EQ(set_aside, 1);
  }
}

// Where the application needs administrator rights, its privileged step comes last: a component
// swap that fails before it leaves the earlier product whole without a prompt, and a step killed
// between its two moves (no application in place) is finished by the next start with one prompt.
TEST_F(RunInstall, ThePrivilegedStepIsLastAndOneCutShortIsFinishedWithOnePrompt) {
  using namespace std::chrono_literals;
  TestServer server;
  publish(server, {{"engine", engine2_}}, app2_, {0});
  const auto feed_url = server.url("/app/latest-mac.yml");
  auto start_afresh = [&] {
    fs::remove_all(product());
    fs::remove_all(app().parent_path());
  };
  const auto earlier = install_earlier();
  ASSERT_TRUE(install(feed_url));
  const auto updated = installation();
  ImmutableBelow cleanup{home_.path()};
  StandInPrompts prompts(home_ / "bin");

  {
    SCOPED_TRACE("a component swap fails");
    start_afresh();
    install_earlier();
    testing::BindMount stuck(components() / "engine");
    if (!stuck.mounted()) GTEST_SKIP() << "cannot bind-mount (needs Linux and root)";
    if (!set_immutable(app().parent_path(), true)) GTEST_SKIP() << "no immutable flag here";
    auto install_context = context();
    install_context.privileged = prompts.grant;
    auto installed = run_install(app_info(feed_url), states_.sender(), install_context);
    set_immutable(app().parent_path(), false);
    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.message(), HasSubstr("Device or resource busy"));
    EXPECT_FALSE(fs::exists(prompts.calls)) << prompts.prompted();
    EXPECT_EQ(installation(), earlier);
  }
  {
    SCOPED_TRACE("the privileged step is killed between its moves");
    start_afresh();
    install_earlier();
    // The prompt's first move, then the installer ends: $5 is the application, $7 its replaced
    // copy's name (see the swap command).
    auto half = write_file(home_ / "bin/half-prompt",
                           "#!/bin/sh\nchattr -i \"$(dirname \"$5\")\"\nmv \"$5\" \"$7\"\n"
                           "kill -KILL $PPID\nexec sleep 10\n");
    fs::permissions(half, fs::perms::owner_all);
    ASSERT_TRUE(set_immutable(app().parent_path(), true));
    {
      testing::HostProcess installer(
          {TESSEL_INSTALL_ONCE, home().string(), feed_url, TESSEL_SEVEN_ZIP, "none", half.string()},
          {});
      EXPECT_EQ(installer.wait_exit(60s), std::nullopt) << "killed, not ended";
    }
    ASSERT_FALSE(fs::exists(app())) << "killed between the two moves";
    ASSERT_TRUE(fs::exists(product() / kCommitRecordName));

    // Undoing would need rights as much as finishing: the next start finishes, asking once.
    ASSERT_TRUE(set_immutable(app().parent_path(), true));
    auto install_context = context();
    install_context.privileged = prompts.grant;
    auto next =
        run_install(app_info(server.url("/app/missing.yml")), states_.sender(), install_context);
    set_immutable(app().parent_path(), false);
    ASSERT_FALSE(next);
    EXPECT_THAT(next.message(), ::testing::Not(HasSubstr("interrupted")));
    EXPECT_EQ(installation(), updated);
    EXPECT_EQ(run_app(), "2.0\n");
    auto prompted = prompts.prompted();
    EXPECT_EQ(std::count(prompted.begin(), prompted.end(), '\n'), 1) << prompted;
    EXPECT_FALSE(fs::exists(product() / kCommitRecordName));
  }
}

}  // namespace
}  // namespace tessel::install::run_install_tests
