// Silent installations of the real installer with no display at all: a feed written by the feed
// tool, served locally, a report service over TLS and a temporary home folder.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "app/build_info.h"
#include "feedtool/feed_builder.h"
#include "gui/installer_stand_ins.h"
#include "support/archives.h"
#include "support/gunzip.h"
#include "support/host_process.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace tessel::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

const std::string kName(build::kDisplayName);

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SilentInstall : public ::testing::Test {
 protected:
  SilentInstall() {
    auto staging = home_ / "staging";
    write_file(staging / "engine/engine.txt", "engine");
    write_file(staging / "engine/noise.bin", incompressible_bytes(512 * 1024, 7));
    EXPECT_TRUE(
        add_to_7z(TESSEL_SEVEN_ZIP_PROGRAM, site() / "components/engine.7z", staging, {"engine"}));
    write_file(site() / "app.zip",
               zip_archive({{kName + ".app/Contents/MacOS/" + kName, "#!/bin/sh\n", 0100755},
                            {kName + ".app/Contents/Info.plist", "<plist/>"}}));
    auto feed = feedtool::make_feed_text(
        {.version = "2.0.0",
         .installer = {.file = site() / "app.zip"},
         .components = {{.role = "engine",
                         .version = "2.0",
                         .archive = {.file = site() / "components/engine.7z"}}},
         .feed_folder = site()});
    EXPECT_TRUE(feed) << feed.message();
    feed_.serve("/feed/latest-mac.yml", feed ? *feed : "");
    feed_.serve("/feed/app.zip", Reply{.body = read_file(site() / "app.zip")});
    prepare_installer_home(home_.path());
  }

  fs::path site() const { return home_ / "site"; }
  fs::path app() const { return home_ / "Applications" / (kName + ".app"); }

  // Runs the installer with `extra` switches and no display; gives its exit status.
  std::optional<int> install(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {TESSEL_INSTALLER_HOST, "--silent", "--feed-url",
                                     feed_.url(feed_path_)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Only what installer_env names: no DISPLAY, no WAYLAND_DISPLAY, no session bus.
    auto env = installer_env(home_.path(), reports_);
    HostProcess host(argv, env, home_ / "stderr.txt");
    return host.wait_exit(120s);
  }

  std::string err() const { return read_file(home_ / "stderr.txt"); }
  std::string log_text() const {
    return read_file(home_ / ".local/state" / std::string(build::kBundleId) /
                     (std::string(build::kProductTitle) + ".log"));
  }

  TempDir home_;
  std::string feed_path_ = "/feed/latest-mac.yml";
  TestServer feed_;
  ReportService reports_;
};

TEST_F(SilentInstall, InstallsWithProgressLinesAndLaunchesOnlyWhenAsked) {
  feed_.serve(
      "/feed/components/engine.7z",
      Reply{.body = read_file(site() / "components/engine.7z"), .bytes_per_second = 1024 * 1024});
  ASSERT_EQ(install({}), 0) << err() << log_text();

  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS" / kName));
  auto product = home_ / ".local/share" / kName;
  EXPECT_EQ(read_file(product / std::string(build::kAppId) / "engine/engine.txt"), "engine");
  EXPECT_FALSE(fs::exists(home_ / "opened.txt")) << "not launched without --launch";
  // The values the page would have sent, from the product document built in.
  EXPECT_THAT(log_text(), HasSubstr(fmt::format("install {}/{}/{}, name: {}, {}, feed {}",
                                                build::kProductBusiness, build::kProductCode,
                                                build::kProductBrand, kName, build::kAppId,
                                                feed_.url("/feed/latest-mac.yml"))));

  auto lines = lines_of(err());
  ASSERT_GE(lines.size(), 5u) << err();
  EXPECT_EQ(lines.front(), "Parsing");
  EXPECT_EQ(lines.back(), "installed " + app().string());
  // One line per phase and per whole percent: downloads count up without repeats, then each
  // component and the application are installed.
  std::vector<int> percents;
  std::vector<std::string> installing;
  for (const auto& line : lines) {
    if (line.starts_with("Downloading ")) {
      percents.push_back(std::stoi(line.substr(12)));
      EXPECT_TRUE(line.ends_with("%")) << line;
    }
    if (line.starts_with("Installing")) installing.push_back(line);
  }
  ASSERT_GE(percents.size(), 3u) << err();
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end()) << err();
  ASSERT_FALSE(installing.empty());
  EXPECT_THAT(installing.front(), HasSubstr("Installing engine"));
  EXPECT_EQ(installing.back(), "Installing installer");

  // Again, asked to open the application.
  ASSERT_EQ(install({"--launch"}), 0) << err();
  EXPECT_EQ(read_file(home_ / "opened.txt"), app().string() + "\n");
}

TEST_F(SilentInstall, AFailureIsReportedAndEndsWithItsMessageAndStatusOne) {
  feed_.on_get("/feed/components/engine.7z", [](const httplib::Request&, httplib::Response& r) {
    // Late enough for the report address to have arrived: the failure path never waits.
    std::this_thread::sleep_for(300ms);
    r.status = 404;
  });
  ASSERT_EQ(install({"--launch"}), 1) << err() << log_text();

  auto lines = lines_of(err());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Parsing");
  EXPECT_EQ(lines.back(), "error: Download failed");
  EXPECT_FALSE(fs::exists(app()));
  EXPECT_FALSE(fs::exists(home_ / "opened.txt"));
  auto uploads = reports_.uploads();
  ASSERT_EQ(uploads.size(), 1u) << log_text();
  EXPECT_THAT(gunzip_single_member(uploads[0].back().content),
              HasSubstr("[ERROR][tessel] failed to install app: Download failed"));
}

TEST_F(SilentInstall, AFeedThatCannotBeReadFailsWithTheReadersMessage) {
  feed_.serve("/broken/latest-mac.yml", "version: 1\n");
  feed_path_ = "/broken/latest-mac.yml";
  ASSERT_EQ(install({}), 1) << err();
  EXPECT_THAT(lines_of(err()).back(), HasSubstr("error: "));
  EXPECT_THAT(lines_of(err()).back(), HasSubstr("files"));
}

}  // namespace
}  // namespace tessel::testing
