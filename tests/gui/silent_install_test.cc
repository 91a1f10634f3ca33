// Silent installations of the real installer with no display at all: a feed written by the feed
// tool, served locally, a report service over TLS and a temporary home folder.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "app/build_info.h"
#include "feedtool/feed_builder.h"
#include "gui/installer_stand_ins.h"
#include "platform/file_lock.h"
#include "support/archives.h"
#include "support/gunzip.h"
#include "support/host_process.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "support/wait_until.h"
#include "util/digest.h"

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

  // Runs the installer with `extra` switches and no display; gives its exit status. Its standard
  // output goes to `out_fd`, by default to a file (HostProcess::kClosed: none, nor an error).
  std::optional<int> install(const std::vector<std::string>& extra,
                             const std::map<std::string, std::string>& extra_env = {},
                             int out_fd = -1) {
    std::vector<std::string> argv = {TESSEL_INSTALLER_HOST, "--silent", "--feed-url",
                                     feed_.url(feed_path_)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Only what installer_env names: no DISPLAY, no WAYLAND_DISPLAY, no session bus.
    auto env = installer_env(home_.path(), reports_);
    env.insert(extra_env.begin(), extra_env.end());
    int out = out_fd;
    if (out == -1) out = ::open((home_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    HostProcess host(argv, env, home_ / "stderr.txt", out);
    if (out_fd == -1) ::close(out);
    return host.wait_exit(120s);
  }

  // A feed at `path` whose engine archive is at `engine_url` (relative to the feed, or absolute).
  void serve_feed(const std::string& path, const std::string& engine_url) {
    auto feed = feedtool::make_feed_text(
        {.version = "2.0.0",
         .installer = {.file = site() / "app.zip", .url = feed_.url("/feed/app.zip")},
         .components = {{.role = "engine",
                         .version = "2.0",
                         .archive = {.file = site() / "components/engine.7z", .url = engine_url}}},
         .feed_folder = site()});
    ASSERT_TRUE(feed) << feed.message();
    feed_.serve(path, *feed);
  }

  std::string err() const { return read_file(home_ / "stderr.txt"); }
  std::string out() const { return read_file(home_ / "stdout.txt"); }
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

  // Standard output holds the result line and nothing else: no log record.
  EXPECT_EQ(out(), "installed " + app().string() + "\n");
  auto lines = lines_of(err());
  ASSERT_GE(lines.size(), 4u) << err();
  EXPECT_EQ(lines.front(), "Parsing");
  EXPECT_EQ(lines.back(), "Installing installer");
  // Standard error is no terminal here: a line per phase and component, and downloads counting
  // up by a tenth of the way at most, then each component and the application installed.
  std::vector<int> percents;
  std::vector<std::string> installing;
  for (const auto& line : lines) {
    if (line.starts_with("Downloading ")) {
      percents.push_back(std::stoi(line.substr(12)));
      EXPECT_TRUE(line.ends_with("%")) << line;
    }
    if (line.starts_with("Installing")) installing.push_back(line);
  }
  ASSERT_GE(percents.size(), 2u) << err();
  EXPECT_LE(percents.size(), 11u) << err();
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  for (std::size_t i = 1; i < percents.size(); ++i) {
    EXPECT_GT(percents[i] / 10, percents[i - 1] / 10) << err();
  }
  ASSERT_FALSE(installing.empty());
  EXPECT_THAT(installing.front(), HasSubstr("Installing engine"));
  EXPECT_EQ(installing.back(), "Installing installer");

  // Again, asked to open the application, and quietly.
  ASSERT_EQ(install({"--launch", "--quiet"}), 0) << err();
  EXPECT_EQ(opened_in(home_.path()), app().string() + "\n");
  EXPECT_EQ(err(), "");
  EXPECT_EQ(out(), "installed " + app().string() + "\n");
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
  EXPECT_EQ(lines.back(), "error: Download failed: engine " +
                              feed_.url("/feed/components/engine.7z") +
                              ": the server answered 404 Not Found");
  EXPECT_EQ(out(), "");
  EXPECT_FALSE(fs::exists(app()));
  EXPECT_FALSE(fs::exists(home_ / "opened.txt"));
  auto uploads = reports_.uploads();
  ASSERT_EQ(uploads.size(), 1u) << log_text();
  EXPECT_THAT(gunzip_single_member(uploads[0].back().content),
              HasSubstr("[ERROR][tessel] failed to install app: Download failed"));
  EXPECT_EQ(reports_.settings_requests(), 1u);
  EXPECT_THAT(log_text(), HasSubstr("[INFO][tessel] error report sent"));
}

// A feed that fails at once comes before the report's settings; its report still goes once they
// arrive, and the log says what became of each report.
TEST_F(SilentInstall, TheLogSaysWhetherTheReportWasSentSkippedOrNot) {
  feed_.serve("/gone/latest-mac.yml", Reply{.status = 404});
  feed_path_ = "/gone/latest-mac.yml";
  reports_.delay_settings(1500ms);
  ASSERT_EQ(install({}), 1) << err();
  EXPECT_EQ(reports_.uploads().size(), 1u) << log_text();
  EXPECT_THAT(log_text(), HasSubstr("[INFO][tessel] error report sent"));

  ASSERT_EQ(install({"--no-report"}), 1) << err();
  EXPECT_THAT(log_text(), HasSubstr("[INFO][tessel] error report skipped: reports are off"));

  reports_.refuse_uploads();
  ASSERT_EQ(install({}), 1) << err();
  EXPECT_THAT(log_text(), HasSubstr("[WARN][tessel] error report not sent: the report service "
                                    "answered 500 Internal Server Error"));
}

// Each failure is one ERROR record and one line on standard error saying what failed and why.
TEST_F(SilentInstall, EveryFailureNamesWhatFailedAndWhy) {
  feed_.serve(
      "/missing/latest-mac.yml",
      Reply{.status = 404, .body = "<html><h1>Not Found</h1></html>", .content_type = "text/html"});
  feed_.serve("/wrong/components/engine.7z",
              Reply{.body = std::string(read_file(site() / "components/engine.7z").size(), 'x')});
  serve_feed("/wrong/latest-mac.yml", "components/engine.7z");
  serve_feed("/refused/latest-mac.yml", "http://127.0.0.1:1/engine.7z");
  serve_feed("/unknown/latest-mac.yml", "http://no-such-host.invalid/engine.7z");
  feed_.serve("/gone/latest-mac.yml", Reply{.status = 404});
  feed_.serve("/busy/latest-mac.yml", Reply{.status = 503, .body = "busy"});
  feed_.serve("/busy-archive/components/engine.7z", Reply{.status = 503});
  serve_feed("/busy-archive/latest-mac.yml", "components/engine.7z");
  // Megabytes of zeros pack into a few kilobytes: the download fits the small file system, what
  // 7-Zip unpacks does not.
  auto zeros = home_ / "zeros";
  write_file(zeros / "engine/zeros.bin", std::string(6 << 20, '\0'));
  ASSERT_TRUE(
      add_to_7z(TESSEL_SEVEN_ZIP_PROGRAM, site() / "components/huge.7z", zeros, {"engine"}));
  feed_.serve("/full/components/huge.7z", Reply{.body = read_file(site() / "components/huge.7z")});
  auto full_feed = feedtool::make_feed_text(
      {.version = "2.0.0",
       .installer = {.file = site() / "app.zip", .url = feed_.url("/feed/app.zip")},
       .components = {{.role = "engine",
                       .version = "2.0",
                       .archive = {.file = site() / "components/huge.7z",
                                   .url = "components/huge.7z"}}},
       .feed_folder = site()});
  ASSERT_TRUE(full_feed);
  feed_.serve("/full2/latest-mac.yml", *full_feed);
  feed_.serve("/full2/components/huge.7z", Reply{.body = read_file(site() / "components/huge.7z")});
  SmallFileSystem small(3 << 20);

  struct Case {
    std::string name;
    std::string feed_path;
    std::map<std::string, std::string> env;
    std::string cause;  // in the ERROR record and the standard-error line
    int status;         // what a script can do about it
  };
  const std::string engine_md5 =
      *util::calc_digest(site() / "components/engine.7z", util::DigestKind::md5_hex);
  const Case cases[] = {
      {"archive 404",
       "/feed/latest-mac.yml",
       {},
       "Download failed: engine " + feed_.url("/feed/components/engine.7z") +
           ": the server answered 404 Not Found",
       1},
      {"feed 404",
       "/missing/latest-mac.yml",
       {},
       "the feed " + feed_.url("/missing/latest-mac.yml") + " answered 404 Not Found: the feed ",
       1},
      {"digest mismatch",
       "/wrong/latest-mac.yml",
       {},
       "Download failed: engine " + feed_.url("/wrong/components/engine.7z") +
           ": digest mismatch: expected " + engine_md5 + ", computed ",
       1},
      {"unresolvable host",
       "/unknown/latest-mac.yml",
       {},
       "Download failed: engine http://no-such-host.invalid/engine.7z: cannot resolve "
       "no-such-host.invalid",
       4},
      {"refused connection",
       "/refused/latest-mac.yml",
       {},
       "Download failed: engine http://127.0.0.1:1/engine.7z: cannot connect to 127.0.0.1:1",
       4},
      {"proxy refusing",
       "/feed/latest-mac.yml",
       {{"HTTP_PROXY", "http://127.0.0.1:1"}},
       "get yml info failure: the feed " + feed_.url("/feed/latest-mac.yml") +
           ": the proxy refused: cannot connect to 127.0.0.1:1",
       4},
      {"busy feed",
       "/busy/latest-mac.yml",
       {},
       "the feed " + feed_.url("/busy/latest-mac.yml") + " answered 503 Service Unavailable: ",
       4},
      {"busy archive server",
       "/busy-archive/latest-mac.yml",
       {},
       "Download failed: engine " + feed_.url("/busy-archive/components/engine.7z") + ": ",
       4},
      {"full disk",
       "/full2/latest-mac.yml",
       {{"XDG_DATA_HOME", small.path().string()}},
       "engine " + (small.path() / kName / "installer-cache/huge.7z").string() +
           ": exec 7z error, error code Some(2): no space left on " + small.path().string() +
           ": the file system is full (",
       5},
  };
  for (const auto& c : cases) {
    if (c.name == "full disk" && !small.mounted()) {
      ADD_FAILURE() << "no small file system: " << small.error();
      continue;
    }
    feed_path_ = c.feed_path;
    EXPECT_EQ(install({"--no-report"}, c.env), c.status) << c.name << "\n" << err();
    auto lines = lines_of(err());
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_THAT(lines.back(), ::testing::StartsWith("error: " + c.cause)) << c.name;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("error: "); }),
              1)
        << c.name;
    EXPECT_THAT(log_text(), HasSubstr("[ERROR][tessel] failed to install app: " + c.cause))
        << c.name;
    EXPECT_EQ(out(), "") << c.name;
    EXPECT_FALSE(fs::exists(app())) << c.name;
  }
  // --no-report: no report, and not even a request for its settings.
  EXPECT_EQ(reports_.settings_requests(), 0u);
  EXPECT_TRUE(reports_.uploads().empty());
}

TEST_F(SilentInstall, AFeedThatCannotBeReadFailsWithTheReadersMessage) {
  feed_.serve("/broken/latest-mac.yml", "version: 1\n");
  feed_path_ = "/broken/latest-mac.yml";
  ASSERT_EQ(install({}, {{"TESSEL_NO_REPORT", "1"}}), 1) << err();
  EXPECT_THAT(lines_of(err()).back(), HasSubstr("error: "));
  EXPECT_THAT(lines_of(err()).back(), HasSubstr("files"));
  EXPECT_EQ(reports_.settings_requests(), 0u);
}

// A script's command line is exact, and another installation of the product is status 3.
TEST_F(SilentInstall, UsageErrorsAndABusyProductHaveTheirOwnStatus) {
  for (const auto& line : std::vector<std::vector<std::string>>{
           {"--silent", "--feed-url"}, {"--silent", "--feed-url", ""}, {"--silent", "--bogus"}}) {
    std::vector<std::string> argv = {TESSEL_INSTALLER_HOST};
    argv.insert(argv.end(), line.begin(), line.end());
    HostProcess host(argv, installer_env(home_.path(), reports_), home_ / "stderr.txt");
    EXPECT_EQ(host.wait_exit(60s), 2) << err();
    EXPECT_THAT(err(), HasSubstr("Try '"));
  }
  EXPECT_EQ(reports_.settings_requests(), 0u);
  auto product = home_ / ".local/share" / kName;
  fs::create_directories(product);
  auto lock = platform::FileLock::try_lock(product / "installer.lock");
  ASSERT_TRUE(lock && *lock);
  EXPECT_EQ(install({"--no-report"}), 3) << err();
  EXPECT_EQ(lines_of(err()).back(), "error: another installation of " + kName + " is running");
  // Waiting is said once, however long it lasts.
  EXPECT_EQ(install({"--no-report", "--wait", "1"}), 3) << err();
  EXPECT_EQ(lines_of(err()),
            (std::vector<std::string>{
                "waiting for the other installation of " + kName + " to end (up to 1 s)",
                "error: another installation of " + kName + " is running"}));
  EXPECT_FALSE(fs::exists(app()));
}

// A stop signal ends a silent installation in order: one line on standard error and one log
// record name it, and the status says which signal it was.
TEST_F(SilentInstall, AStopSignalEndsTheRunSayingSo) {
  feed_.serve("/feed/components/engine.7z",
              Reply{.body = read_file(site() / "components/engine.7z"), .bytes_per_second = 8192});
  std::vector<std::string> argv = {TESSEL_INSTALLER_HOST, "--silent", "--no-report", "--feed-url",
                                   feed_.url(feed_path_)};
  HostProcess host(argv, installer_env(home_.path(), reports_), home_ / "stderr.txt");
  ASSERT_TRUE(
      wait_until([this] { return err().find("Downloading") != std::string::npos; }, 30s, 20ms))
      << err();
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait_exit(30s), 128 + SIGTERM) << "ended by signal " << host.end_signal();
  auto lines = lines_of(err());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "error: stopped by SIGTERM");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("error: "); }),
            1);
  EXPECT_THAT(log_text(), HasSubstr("[WARN][tessel] stopped by SIGTERM"));
  EXPECT_FALSE(fs::exists(app()));
}

// An older release installs, as any other does, but whoever runs it hears of it.
TEST_F(SilentInstall, ADowngradeInstallsWithAWarning) {
  write_file(app() / "Contents/Info.plist",
             "<plist><dict><key>CFBundleShortVersionString</key><string>3.0.0</string>"
             "</dict></plist>");
  feed_.serve("/feed/components/engine.7z",
              Reply{.body = read_file(site() / "components/engine.7z")});
  ASSERT_EQ(install({"--no-report"}), 0) << err();
  const std::string warning = "the feed's version 2.0.0 is older than the installed 3.0.0";
  EXPECT_THAT(err(), HasSubstr("warning: " + warning));
  EXPECT_THAT(log_text(), HasSubstr("[WARN][tessel] " + warning));
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS" / kName));
}

// With --quiet, a log file that cannot take its records is said once, not once a record.
TEST_F(SilentInstall, QuietSaysAFullLogFileOnce) {
  SmallFileSystem small(256 << 10);
  if (!small.mounted()) GTEST_SKIP() << "no small file system: " << small.error();
  fs::create_directories(small.path() / std::string(build::kBundleId));
  std::ofstream fill(small.path() / "fill", std::ios::binary);
  fill << std::string(256 << 10, 'x');
  fill.close();
  feed_.serve("/feed/components/engine.7z",
              Reply{.body = read_file(site() / "components/engine.7z")});
  ASSERT_EQ(install({"--no-report", "--quiet"}, {{"XDG_STATE_HOME", small.path().string()}}), 0)
      << err();
  auto lines = lines_of(err());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("log: failed"); }),
            1)
      << err();
}

// A reader that has gone away: the installation still ends cleanly, with the product whole.
TEST_F(SilentInstall, AClosedStandardOutputEndsCleanly) {
  feed_.serve("/feed/components/engine.7z",
              Reply{.body = read_file(site() / "components/engine.7z")});
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  auto status = install({"--no-report"}, {}, ends[1]);
  ::close(ends[1]);
  ASSERT_TRUE(status) << "ended by a signal or hung: " << err();
  EXPECT_EQ(*status, 1) << err();
  EXPECT_THAT(err(), HasSubstr("error: installed, but the result could not be written"));
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS" / kName));
  EXPECT_THAT(log_text(), HasSubstr("the result could not be written to standard output"));
}

// Started with standard output and error closed (`>&- 2>&-`), the installer writes its result and
// progress nowhere rather than into the first file it opens, the log.
TEST_F(SilentInstall, ClosedStandardStreamsKeepTheLogToItsRecords) {
  feed_.serve("/feed/components/engine.7z",
              Reply{.body = read_file(site() / "components/engine.7z")});
  auto status = install({"--no-report"}, {}, HostProcess::kClosed);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS" / kName));
  auto log = log_text();
  ASSERT_THAT(log, HasSubstr("installer completed"));
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("[20")) << "not a record: " << line;
  }
}

}  // namespace
}  // namespace tessel::testing
