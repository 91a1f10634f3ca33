// RunInstall: the fixture of the whole-installation tests, against a local feed server, with real
// 7z and zip archives and the real 7-Zip program.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "app/install_command.h"
#include "install/app_data.h"
#include "install/commit_record.h"
#include "install/run_install.h"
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

// Shared by the tests of one whole installation, split by phase.
namespace tessel::install::run_install_tests {

using ::testing::HasSubstr;
using testing::ImmutableBelow;
using testing::read_file;
using testing::Reply;
using testing::set_immutable;
using testing::TempDir;
using testing::TestServer;
using testing::write_file;
namespace fs = std::filesystem;

inline constexpr const char* kSomeMd5 = "0123456789abcdef0123456789abcdef";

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
    app_ = {
        "Demo-1.0.zip",
        testing::zip_archive({{"Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 1.0\n", 0100755},
                              {"Demo.app/Contents/Info.plist", "<plist/>"}})};  // The next release.
    engine2_ = {"engine-2.zip", testing::zip_archive({{"engine/bin/engine.txt", "engine 2"}})};
    codecs2_ = {"codecs-2.zip", testing::zip_archive({{"codecs/readme.txt", "codecs 2"}})};
    app2_ = {
        "Demo-2.0.zip",
        testing::zip_archive({{"Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 2.0\n", 0100755}})};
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
  Archive engine2_, codecs2_, app2_;
};

}  // namespace tessel::install::run_install_tests
