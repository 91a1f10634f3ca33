// Whole installations against a local feed server, with real 7z and zip archives and the real
// 7-Zip program.
#include "install/run_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <set>

#include "app/install_command.h"
#include "install/app_data.h"
#include "install/commit_record.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "support/archives.h"
#include "support/fake_shell.h"
#include "support/feed_text.h"
#include "support/host_process.h"
#include "support/immutable_flag.h"
#include "support/log_capture.h"
#include "support/small_file_system.h"
#include "support/state_log.h"
#include "support/temp_dir.h"
#include "support/test_clients.h"
#include "support/test_server.h"
#include "util/digest.h"
#include "util/mutex.h"

namespace tessel::install {
namespace {

using ::testing::HasSubstr;
using testing::ImmutableBelow;
using testing::read_file;
using testing::Reply;
using testing::set_immutable;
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
    app_ = {"Demo-1.0.zip", testing::zip_archive(
                                {{"Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 1.0\n", 0100755},
                                 {"Demo.app/Contents/Info.plist", "<plist/>"}})};
  }

  std::string md5(const std::string& bytes) {
    return *util::calc_digest(write_file(home_ / "digest.tmp", bytes), util::DigestKind::md5_hex);
  }

  // Serves the archives (at this rate per connection; 0 is unlimited) and a feed listing them,
  // with these sizes in the feed.
  std::string publish(TestServer& server, const std::vector<std::pair<std::string, Archive>>& roles,
                      const Archive& app, const std::vector<std::uint64_t>& sizes,
                      std::size_t bytes_per_second = 0) {
    std::vector<testing::FeedComponent> components;
    for (std::size_t i = 0; i < roles.size(); ++i) {
      const auto& [role, archive] = roles[i];
      server.serve("/app/" + archive.name,
                   Reply{.body = archive.bytes, .bytes_per_second = bytes_per_second});
      components.push_back(
          {.role = role,
           .version = "2." + std::to_string(i),
           .archive = {
               .url = archive.name,
               .bytes = archive.bytes,
               // A download must be exactly the size its feed gives; 0 means "the real one".
               .size = sizes[i] != 0 ? sizes[i] : archive.bytes.size()}});
    }
    auto feed = testing::feed_text("1.0.0", {.url = app.name, .bytes = app.bytes}, components);
    server.serve("/app/" + app.name, Reply{.body = app.bytes});
    server.serve("/app/latest-mac.yml", feed);
    return feed;
  }

  AppInfo app_info(const std::string& feed_url) const {
    return {.business = "tools",
            .product = "demo",
            .name = "Demo",
            .app_id = "com.example.demo",
            .brand = "tessel",
            .feed_url = feed_url};
  }

  InstallContext context(const std::string& config_host = "127.0.0.1:1",
                         net::ClientFactory make_client = testing::test_client_factory()) {
    return {.env = env(),
            .make_client = std::move(make_client),
            .config_host = config_host,
            .seven_zip = seven_zip_,
            .children = children_,
            .cache = cache_};
  }

  Result<void> install(const std::string& feed_url,
                       const std::string& config_host = "127.0.0.1:1") {
    return run_install(app_info(feed_url), states_.sender(), context(config_host));
  }
  Result<void> install_with(net::ClientFactory make_client, const std::string& feed_url,
                            const std::string& config_host = "127.0.0.1:1") {
    return run_install(app_info(feed_url), states_.sender(),
                       context(config_host, std::move(make_client)));
  }

  // Installs the fixture's archives and gives what that installation left: the earlier
  // installation that later tests update.
  std::map<std::string, std::string> install_earlier() {
    TestServer server;
    publish(server, {{"engine", engine_}, {"codecs", codecs_}, {"node_modules", node_modules_}},
            app_, {0, 0, 0});
    auto installed = install(server.url("/app/latest-mac.yml"));
    EXPECT_TRUE(installed) << installed.message();
    EXPECT_EQ(run_app(), "1.0\n");
    return installation();
  }

  // Every entry of the product data folder (but the download cache) and of the applications
  // folder: its kind, mode and content. A staging folder left behind shows as one entry.
  std::map<std::string, std::string> installation() const {
    std::map<std::string, std::string> entries;
    for (const auto& root : {product(), app().parent_path()}) {
      for (auto it = fs::recursive_directory_iterator(root);
           it != fs::recursive_directory_iterator(); ++it) {
        auto name = it->path().filename().string();
        if (name == "installer-cache" || is_staging(name)) {
          it.disable_recursion_pending();
          if (is_staging(name)) entries[it->path().string()] = "staging";
          continue;
        }
        auto status = it->symlink_status();
        std::string value = std::to_string(static_cast<int>(status.permissions()));
        if (fs::is_symlink(status)) value += " link " + fs::read_symlink(it->path()).string();
        if (fs::is_regular_file(status)) value += " file " + read_file(it->path());
        entries[it->path().string()] = value;
      }
    }
    return entries;
  }
  static bool is_staging(const std::string& name) {
    return name.starts_with(".Demo.app.") || name.starts_with("installer-staging-");
  }

  // What the installed application prints when it is started.
  std::string run_app() {
    platform::ChildProcesses children;
    auto ran =
        platform::run_process({.program = (app() / "Contents/MacOS/Demo").string()}, children);
    return ran ? ran->out : ran.message();
  }

  // The installation's home folder; the scratch folder unless a test moves it elsewhere.
  fs::path home() const { return home_elsewhere_.empty() ? home_.path() : home_elsewhere_; }
  // The platform's folders, with the installation's home (and its data folder, where a test
  // moves it elsewhere).
  platform::Env env() const {
    platform::Env env({{"HOME", home().string()}});
    return data_elsewhere_.empty() ? env : env.with("XDG_DATA_HOME", data_elsewhere_.string());
  }
  fs::path product() const { return *get_appdata_dir(env(), "Demo"); }
  fs::path cache() const { return product() / "installer-cache"; }
  // The names of the staging entries in `folder`.
  static std::vector<std::string> staging_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (is_staging(entry.path().filename().string())) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }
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
  fs::path home_elsewhere_;
  fs::path data_elsewhere_;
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
  for (const auto& folder : {product(), product() / "installer-cache"}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all)
        << folder << " is the user's alone";
  }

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
    Archive app2{
        "Demo-2.0.zip",
        testing::zip_archive({{"Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 2.0\n", 0100755}})};
    TestServer server;
    publish(server, {{"engine", engine_}, {"codecs", codecs_}, {"node_modules", node_modules_}},
            app2, {0, 0, 0});
    auto feed_url = server.url("/app/latest-mac.yml");
    auto install_context = context();
    install_context.privileged = prompts.refuse;

    auto refused = run_install(app_info(feed_url), states_.sender(), install_context);

    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Request dismissed\n");
    // One privileged step asked for before any other swap: the application's.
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
  Archive app2{
      "Demo-2.0.zip",
      testing::zip_archive({{"Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 2.0\n", 0100755}})};
  TestServer server;
  publish(server, {}, app2, {});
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
  if (::mount(app().c_str(), app().c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount (needs root)";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{app()};
  StandInPrompts prompts(home_ / "bin");
  Archive app2{
      "Demo-2.0.zip",
      testing::zip_archive({{"Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 2.0\n", 0100755}})};
  Archive engine2{"engine-2.zip", testing::zip_archive({{"engine/bin/engine.txt", "engine 2"}})};
  TestServer server;
  publish(server, {{"engine", engine2}}, app2, {0});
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

TEST_F(RunInstall, AnEarlyStartMakesNoApplicationsFolderBeforeItsGateOpens) {
  TestServer server;
  publish(server, {{"engine", engine_}}, app_, {0});
  RunGate gate;
  Result<void> outcome;
  std::thread early([&] {
    outcome =
        run_install(app_info(server.url("/app/latest-mac.yml")), states_.sender(), context(), gate);
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(cache() / "engine.7z") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(fs::exists(cache() / "engine.7z"));
  EXPECT_FALSE(fs::exists(app().parent_path()));
  gate.open();
  early.join();
  ASSERT_TRUE(outcome) << outcome.message();
  EXPECT_EQ(run_app(), "1.0\n");
}

TEST_F(RunInstall, AnInstallerKilledWhileUnpackingLeavesTheEarlierApplicationIntact) {
  using namespace std::chrono_literals;
  auto earlier = install_earlier();
  // An application that takes 7-Zip a few seconds to write out.
  auto big = home_ / "big/Demo.app/Contents/Resources/big.bin";
  write_file(home_ / "big/Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 2.0\n");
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
      if (fs::exists(entry.path() / "Demo.app/Contents/Resources/big.bin")) return true;
    }
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!unpacking() && installer.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(unpacking()) << "7-Zip never started on the application";
  installer.kill_alone();  // as a crash ends it; the 7-Zip it started runs on

  EXPECT_EQ(installed_part(installation()), earlier);
  EXPECT_EQ(run_app(), "1.0\n");
  while (installer.group_alive() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(installed_part(installation()), earlier) << "the orphaned 7-Zip wrote only staging";
  EXPECT_NE(staging_in(cache()), std::vector<std::string>{}) << "the killed run left its staging";

  // The next run removes what the killed one left and installs.
  TestServer repaired;
  Archive app2{
      "Demo-2.0.zip",
      testing::zip_archive({{"Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 2.0\n", 0100755}})};
  publish(repaired, {{"engine", engine_}}, app2, {0});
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
  Archive engine2{"engine-2.zip", testing::zip_archive({{"engine/bin/engine.txt", "engine 2"}})};
  Archive codecs2{"codecs-2.zip", testing::zip_archive({{"codecs/readme.txt", "codecs 2"}})};
  Archive app2{
      "Demo-2.0.zip",
      testing::zip_archive({{"Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 2.0\n", 0100755}})};
  TestServer server;
  publish(server, {{"engine", engine2}, {"codecs", codecs2}}, app2, {0, 0});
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
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!fs::exists(prompted) && installer.running() &&
               std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(2ms);
        }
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

TEST_F(RunInstall, AFeedGivingARoleTwiceOrTheApplicationsOwnFailsAtOnce) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"installer"}, "the role `installer` is the application's own"},
      {{"engine", "codecs", "engine"}, "the role `engine` is given twice"},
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

// The page sees each phase once, in order: progress never goes back within a phase, the
// downloads end at 100 % and the components are installed in feed order, the application last.
TEST_F(RunInstall, EventsKeepThePhaseOrderAndEndEachPhaseOnItsLastValue) {
  TestServer server;
  // Slow enough that the downloads report many times.
  publish(server, {{"engine", engine_}, {"codecs", codecs_}, {"node_modules", node_modules_}}, app_,
          {0, 0, 0}, 4096);
  auto installed = install(server.url("/app/latest-mac.yml"));
  ASSERT_TRUE(installed) << installed.message();

  const std::vector<std::string> phases = {"Parsing", "Downloading", "Installing"};
  std::size_t phase = 0;
  double last_download = -1;
  std::vector<std::string> roles;
  for (const auto& event : states_.payloads()) {
    auto state = event["state"].get<std::string>();
    auto at = std::find(phases.begin(), phases.end(), state) - phases.begin();
    ASSERT_GE(static_cast<std::size_t>(at), phase) << event.dump() << " after a later phase";
    phase = static_cast<std::size_t>(at);
    if (state == "Downloading") {
      auto progress = event["progress"].get<double>();
      EXPECT_GE(progress, last_download) << "progress went back";
      last_download = progress;
    }
    if (state == "Installing") roles.push_back(event["role"].get<std::string>());
  }
  EXPECT_DOUBLE_EQ(last_download, 100.0);
  EXPECT_EQ(roles, (std::vector<std::string>{"engine", "codecs", "node_modules", "installer"}));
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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (staged() != c.staged_early && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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

TEST_F(RunInstall, AFailingDownloadStopsTheOthersAtOnceAndARetrySucceeds) {
  using Clock = std::chrono::steady_clock;
  TestServer server;
  std::atomic<bool> repaired{false};
  util::Mutex mutex;
  Clock::time_point refused_at GUARDED_BY(mutex);
  auto feed = [&](const std::string& engine, const std::string& codecs) {
    return testing::feed_text(
        "1.0.0", {.url = app_.name, .bytes = app_.bytes},
        {{.role = "engine", .version = "1", .archive = {.url = engine, .bytes = engine_.bytes}},
         {.role = "codecs", .version = "1", .archive = {.url = codecs, .bytes = codecs_.bytes}}});
  };
  const std::string broken = feed("stalled.7z", "missing.zip");
  const std::string good = feed(engine_.name, codecs_.name);
  server.on_get("/app/latest-mac.yml", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(repaired ? good : broken, "text/plain");
  });
  server.serve("/app/stalled.7z", Reply{.body = engine_.bytes, .stall_after = 10});
  server.on_get("/app/missing.zip", [&](const httplib::Request&, httplib::Response& response) {
    // Refused only once the stalled download is under way: its probe and its range request.
    while (server.count("/app/stalled.7z") < 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard lock(mutex);
    refused_at = Clock::now();
    response.status = 404;
  });
  server.serve("/app/" + engine_.name, Reply{.body = engine_.bytes});
  server.serve("/app/" + codecs_.name, Reply{.body = codecs_.bytes});
  server.serve("/app/" + app_.name, Reply{.body = app_.bytes});
  auto install_context = context();
  // The installer's own timeouts (90 s for a component): only the stop can end the stall soon.
  install_context.make_client = testing::clients_trusting({}, testing::test_ca_pem());
  testing::LogCapture log;

  auto installed =
      run_install(app_info(server.url("/app/latest-mac.yml")), states_.sender(), install_context);
  auto ended = Clock::now();

  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.message(), "Download failed");
  EXPECT_EQ(server.count("/app/missing.zip"), 3u);
  {
    std::lock_guard lock(mutex);
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(ended - refused_at);
    EXPECT_LT(delay, std::chrono::seconds(5)) << "the failure waited for the stalled download";
    std::cout << "failure reported " << delay.count() << " ms after its cause\n";
  }
  auto lines = log.lines();
  EXPECT_THAT(lines,
              ::testing::Contains(
                  "[INFO][tessel] stopping the other downloads: codecs could not be downloaded"));
  for (const char* role : {"engine", "codecs", "installer"}) {
    EXPECT_THAT(lines,
                ::testing::Contains("[INFO][tessel] end download component " + std::string(role)))
        << "every download task has ended before the run";
  }

  repaired = true;
  auto retried =
      run_install(app_info(server.url("/app/latest-mac.yml")), states_.sender(), install_context);
  ASSERT_TRUE(retried) << retried.message();
  EXPECT_TRUE(fs::exists(components() / "engine/bin/engine.txt"));
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS/Demo"));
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
    EXPECT_EQ(server.count("/app/" + archive), 2u) << archive << ": one probe and one range";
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

// The install command around the real pipeline, as the page starts it.
TEST_F(RunInstall, AFailedThreadOrAThrowingStepEndsInInstallFinishedAndTheNextInstallWorks) {
  struct Case {
    std::string what;
    int failing_start;     // the n-th thread start fails; 0: none
    bool throwing_events;  // the relay's progress events throw
    std::string message;
  };
  const std::string no_thread = "cannot start a thread: Resource temporarily unavailable";
  const Case cases[] = {
      {"the progress relay's thread", 1, false, no_thread},
      {"a download's thread", 3, false, no_thread},
      {"a throwing progress event", 0, true, "task ended abnormally: the page is gone"},
  };
  TestServer server;
  publish(server, {{"engine", engine_}, {"codecs", codecs_}}, app_, {0, 0});
  for (const auto& c : cases) {
    testing::FakeShell shell;
    runtime::TaskRuntime tasks;
    bool broken = true;
    int starts = 0;
    app::AppContext app_context{
        .shell = shell,
        .tasks = tasks,
        .children = children_,
        .env = platform::Env({{"HOME", home().string()}}),
        .args = {"installer"},
        .run_install = [&](const AppInfo& info, const SendState& send_state) -> Result<void> {
          auto install_context = context();
          SendState sender = send_state;
          if (broken && c.failing_start > 0) {
            install_context.before_thread_start = [&] {
              if (++starts == c.failing_start) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
              }
            };
          }
          if (broken && c.throwing_events) {
            sender = [send_state](const InstallStatePayload& payload) {
              if (payload.state == InstallState::downloading && payload.total_bytes > 0u) {
                throw std::runtime_error("the page is gone");
              }
              send_state(payload);
            };
          }
          return run_install(info, sender, install_context);
        },
        .report = {.report_host = "127.0.0.1:1", .make_client = testing::test_client_factory()},
        .exit_process = [](int) {}};

    app::RUNNING_INSTALL.store(true);  // as the command does when it accepts an install
    (void)app::run_install_command(app_context, app_info(server.url("/app/latest-mac.yml")));
    EXPECT_FALSE(app::RUNNING_INSTALL.load()) << c.what;
    broken = false;
    app::RUNNING_INSTALL.store(true);
    (void)app::run_install_command(app_context, app_info(server.url("/app/latest-mac.yml")));
    tasks.join_all();

    auto events = shell.events();
    ASSERT_GE(events.size(), 2u) << c.what;
    std::vector<std::string> finished;
    for (const auto& [name, payload] : events) {
      if (name == "install_finished") finished.push_back(payload.dump());
    }
    EXPECT_EQ(finished,
              (std::vector<std::string>{R"({"error":true,"message":")" + c.message + "\"}",
                                        R"({"error":false,"message":null})"}))
        << c.what;
    EXPECT_TRUE(fs::exists(app() / "Contents/MacOS/Demo")) << c.what;
    fs::remove_all(app());
  }
}

}  // namespace
}  // namespace tessel::install
