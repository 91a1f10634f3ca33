// Whole installations through the real page, window shell and pipeline under X: a local feed,
// a tracking server, a report service over TLS and a temporary home folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/build_info.h"
#include "gui/installer_stand_ins.h"
#include "gui/x11_tools.h"
#include "support/archives.h"
#include "support/feed_text.h"
#include "support/gunzip.h"
#include "support/host_process.h"
#include "support/immutable_flag.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace tessel::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

const std::string kName(build::kDisplayName);
const std::string kTitle(build::kProductTitle);

// Sum of the colour channels at a point of the installer window.
int brightness(int x, int y) {
  std::istringstream in(
      x11_window("pixel '" + kTitle + "' " + std::to_string(x) + " " + std::to_string(y)));
  int r = 0, g = 0, b = 0;
  in >> r >> g >> b;
  return r + g + b;
}

// The close dialog's Exit button, in the window.
constexpr int kExitX = 334, kExitY = 238;

void click(int x, int y) {
  x11_window("click '" + kTitle + "' " + std::to_string(x) + " " + std::to_string(y));
}

class InstallGui : public ::testing::Test {
 protected:
  InstallGui() {
    auto staging = home_ / "staging";
    write_file(staging / "engine/engine.txt", "engine");
    write_file(staging / "engine/noise.bin", incompressible_bytes(256 * 1024, 1));
    EXPECT_TRUE(add_to_7z(TESSEL_SEVEN_ZIP_PROGRAM, home_ / "engine.7z", staging, {"engine"}));
    engine_ = read_file(home_ / "engine.7z");
    app_zip_ = zip_archive({{kName + ".app/Contents/MacOS/" + kName, "#!/bin/sh\n", 0100755},
                            {kName + ".app/Contents/Info.plist", "<plist/>"}});
    feed_.serve("/feed/latest-mac.yml",
                feed_text("2.0.0", {.url = "app.zip", .bytes = app_zip_},
                          {{.role = "engine",
                            .version = "2.0",
                            .archive = {.url = "engine.7z", .bytes = engine_}}}));
    feed_.serve("/feed/app.zip", Reply{.body = app_zip_});
    tracker_.on_get("/track", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<!doctype html><title>t</title>", "text/html");
    });
    // The installed application is opened through xdg-open; this one only notes the request.
    prepare_installer_home(home_.path());
  }

  void start() { start(host_); }

  // Starts an installer on the test's feed, home and servers.
  void start(std::optional<HostProcess>& host,
             const std::map<std::string, std::string>& extra_env = {}) {
    auto env = installer_env(home_.path(), reports_);
    env["TRACE_URL"] = tracker_.url("/track");
    for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
      if (const char* value = std::getenv(name)) env[name] = value;
    }
    env.insert(extra_env.begin(), extra_env.end());
    // The joined form, as pasted: the window takes it as the separate one (silent tests use that).
    host.emplace(std::vector<std::string>{TESSEL_INSTALLER_HOST,
                                          "--feed-url= " + feed_.url(feed_path_) + "\n"},
                 env);
  }

  std::filesystem::path log_file() const {
    return home_ / ".local/state" / std::string(build::kBundleId) / (kTitle + ".log");
  }
  std::string log_text() const { return read_file(log_file()); }

  bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout = 60s) {
    return testing::wait_for_log(*host_, log_file(), text, timeout);
  }

  std::vector<std::string> tracked_states() const {
    std::vector<std::string> states;
    for (const auto& request : tracker_.requests()) {
      auto at = request.target.find("state=");
      if (at != std::string::npos) {
        states.push_back(request.target.substr(at + 6, request.target.find('&', at) - at - 6));
      }
    }
    return states;
  }

  fs::path app() const { return home_ / "Applications" / (kName + ".app"); }

  std::string feed_path_ = "/feed/latest-mac.yml";
  TempDir home_;
  TestServer feed_;
  TestServer tracker_;
  ReportService reports_;
  std::string engine_, app_zip_;
  std::optional<HostProcess> host_;
};

TEST_F(InstallGui, InstallsTracksEachPhaseWritesItsFilesAndQuits) {
  // Slow enough that the tracking page of the download phase loads before the next replaces it.
  feed_.serve("/feed/engine.7z", Reply{.body = engine_, .bytes_per_second = 128 * 1024});
  // An opener still busy when the installer quits, as a desktop's can be.
  prepare_installer_home(home_.path(), "2.5");
  start();
  ASSERT_EQ(host_->wait_exit(120s), 0) << log_text();

  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS" / kName));
  auto product = home_ / ".local/share" / kName;
  auto record = nlohmann::json::parse(read_file(product / "componments.json"));
  EXPECT_EQ(record["engine"]["version"], "2.0");
  EXPECT_EQ(read_file(product / std::string(build::kAppId) / "engine/engine.txt"), "engine");

  auto page_info = nlohmann::json::parse(read_file(TESSEL_APP_INFO));
  EXPECT_EQ(nlohmann::json::parse(read_file(product / "app-extra-info.json")),
            page_info["extraInfo"]);
  EXPECT_EQ(opened_in(home_.path()), app().string() + "\n") << "the opener outlived the quit";

  auto log = log_text();
  for (const char* line : {"[INFO][tessel] frontend init\n", "[INFO][tessel] Download finished\n",
                           "[INFO][tessel] installer completed\n", "[INFO][tessel] quit app\n"}) {
    EXPECT_THAT(log, HasSubstr(line));
  }
  // Every phase is reported, however short, and each load reaches the tracking server.
  for (const char* state : {"Parsing", "Downloading", "Installing", "success"}) {
    EXPECT_THAT(log, HasSubstr("postStateToTracker " + tracker_.url("/track") + "?state=" + state));
  }
  EXPECT_EQ(tracked_states(),
            (std::vector<std::string>{"Parsing", "Downloading", "Installing", "success"}));
}

// The downloads begin as the process starts; the page's `install`, arriving later, joins them
// and still sees every phase from the first.
TEST_F(InstallGui, TheDownloadsBeginBeforeThePageAsksAndItsInstallJoinsThem) {
  feed_.serve("/feed/engine.7z", Reply{.body = engine_, .bytes_per_second = 128 * 1024});
  start();
  ASSERT_EQ(host_->wait_exit(120s), 0) << log_text();
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS" / kName));

  auto log = log_text();
  auto downloading = log.find("start download component engine");
  auto asked = log.find("[INFO][tessel] install ");
  ASSERT_NE(downloading, std::string::npos);
  ASSERT_NE(asked, std::string::npos);
  EXPECT_LT(downloading, asked) << log;
  EXPECT_THAT(log, HasSubstr("the page's installation joins the one started early"));
  // The page took up every phase, the first included.
  std::size_t at = asked;
  for (const char* state : {"Parsing", "Downloading", "success"}) {
    at = log.find("postStateToTracker " + tracker_.url("/track") + "?state=" + state, at);
    EXPECT_NE(at, std::string::npos) << state << " after the earlier phases";
  }
}

// A small product is downloaded and unpacked before the page asks; the events it held then reach
// the page in one burst, and still every phase reaches the tracking server, in order.
TEST_F(InstallGui, EveryPhaseOfAnInstallationThatRanAheadOfThePageIsTracked) {
  feed_path_ = "/small/latest-mac.yml";
  feed_.serve(feed_path_, feed_text("2.0.0", {.url = "app.zip", .bytes = app_zip_}, {}));
  feed_.serve("/small/app.zip", Reply{.body = app_zip_});
  start();
  ASSERT_EQ(host_->wait_exit(120s), 0) << log_text();
  auto log = log_text();
  auto downloaded = log.find("end download component installer");
  auto asked = log.find("[INFO][tessel] install ");
  ASSERT_NE(asked, std::string::npos) << log;
  ASSERT_LT(downloaded, asked) << "the early run had its archive before the page asked";
  EXPECT_EQ(tracked_states(),
            (std::vector<std::string>{"Parsing", "Downloading", "Installing", "success"}));
}

// A feed that answers 404 fails the run begun before the page asked; the page shows that failure
// without asking the server again.
TEST_F(InstallGui, AFeedThatAnswers404IsAskedOnceBeforeTheErrorView) {
  feed_path_ = "/gone/latest-mac.yml";
  feed_.serve(feed_path_, Reply{.status = 404, .body = "<html>not found</html>"});
  start();
  auto states = tracked_states();
  wait_until(
      [&] {
        states = tracked_states();
        return std::find(states.begin(), states.end(), "error") != states.end() ||
               !host_->running();
      },
      60s, 20ms);
  ASSERT_THAT(states, ::testing::Contains("error")) << log_text();
  EXPECT_TRUE(host_->running()) << "the error view waits for a retry";
  EXPECT_EQ(feed_.count(feed_path_), 1u) << log_text();
  EXPECT_THAT(log_text(), HasSubstr("the page's installation joins the one started early"));
}

// A page that never asks: its window closed, nothing is installed and nothing launched, though
// the archives had arrived.
TEST_F(InstallGui, AWindowClosedBeforeThePageAsksInstallsAndLaunchesNothing) {
  feed_.serve("/feed/engine.7z", Reply{.body = engine_});
  start(host_, {{"TESSEL_TEST_IDLE_PAGE", "1"}});
  ASSERT_TRUE(wait_for_log("end download component installer")) << log_text();
  // A close sent before the window is there would reach nothing.
  wait_until([&] { return x11_window("info '" + kTitle + "'") != "failed"; }, 30s, 100ms);
  std::this_thread::sleep_for(500ms);
  x11_window("close '" + kTitle + "'");
  ASSERT_EQ(host_->wait_exit(30s), 0) << log_text();

  EXPECT_FALSE(fs::exists(app()));
  EXPECT_FALSE(fs::exists(home_ / "opened.txt"));
  auto product = home_ / ".local/share" / kName;
  EXPECT_FALSE(fs::exists(product / std::string(build::kAppId)));
  EXPECT_FALSE(fs::exists(product / "componments.json"));
  EXPECT_THAT(log_text(), HasSubstr("main window closed"));
}

TEST_F(InstallGui, AFailureIsShownAndReportedAndRetrySucceedsOnceTheFeedIsRepaired) {
  std::atomic<bool> repaired{false};
  feed_.on_get("/feed/engine.7z", [&](const httplib::Request& request, httplib::Response& r) {
    if (!repaired) {
      // Late enough for the report address to have arrived: the failure path never waits.
      std::this_thread::sleep_for(300ms);
      r.status = 404;
      return;
    }
    r.set_content(engine_, "application/octet-stream");
    (void)request;
  });
  start();
  ASSERT_TRUE(wait_for_log("report data sent successfully!")) << log_text();
  std::this_thread::sleep_for(1500ms);  // the error view is drawn
  screenshot("gui-error.png");
  {
    auto uploads = reports_.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_THAT(gunzip_single_member(uploads[0].back().content),
                HasSubstr("[ERROR][tessel] failed to install app: Download failed"));
  }
  EXPECT_TRUE(host_->running());
  EXPECT_FALSE(fs::exists(app()));

  repaired = true;
  click(294, 318);  // Retry
  ASSERT_EQ(host_->wait_exit(120s), 0) << log_text();
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS" / kName));
  auto states = tracked_states();
  EXPECT_THAT(states, ::testing::Contains("error"));
  EXPECT_EQ(states.back(), "success");
}

TEST_F(InstallGui, OfTwoInstallersStartedTogetherOneInstallsAndTheOtherShowsWhyItCannot) {
  // Slow enough that the first still installs when the second asks for the product.
  feed_.serve("/feed/engine.7z", Reply{.body = engine_, .bytes_per_second = 128 * 1024});
  std::optional<HostProcess> other;
  start();
  start(other);

  wait_until([&] { return !host_->running() || !other->running(); }, 120s);
  auto& winner = host_->running() ? other : host_;
  auto& loser = host_->running() ? host_ : other;
  ASSERT_EQ(winner->wait_exit(0ms), 0) << log_text();
  ASSERT_TRUE(loser->running()) << "the other waits on its error view for a retry";
  auto product = home_ / ".local/share" / kName;
  EXPECT_EQ(read_file(product / std::string(build::kAppId) / "engine/engine.txt"), "engine");
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS" / kName));
  EXPECT_THAT(log_text(), HasSubstr("[ERROR][tessel] failed to install app: another installation "
                                    "of " +
                                    kName + " is running\n"));
  EXPECT_THAT(tracked_states(), ::testing::Contains("error"));
  std::this_thread::sleep_for(1500ms);  // the error view is drawn
  screenshot("gui-another-installation.png");

  click(294, 318);  // Retry, now that the first has finished
  ASSERT_EQ(loser->wait_exit(120s), 0) << log_text();
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS" / kName));
  EXPECT_EQ(tracked_states().back(), "success");
}

TEST_F(InstallGui, TheCloseButtonAsksFirstAndContinueKeepsInstalling) {
  // The feed's own archive, slow enough that the installation downloads throughout.
  feed_.serve("/feed/engine.7z", Reply{.body = engine_, .bytes_per_second = 8 * 1024});
  start();
  ASSERT_TRUE(wait_for_log("the page's installation joins"));
  std::this_thread::sleep_for(2s);  // the slides are on screen
  int before = brightness(20, 300);

  x11_window("close '" + kTitle + "'");
  std::this_thread::sleep_for(1s);
  screenshot("gui-dialog.png");
  int with_dialog = brightness(20, 300);
  EXPECT_LT(with_dialog, before) << "the dialog dims the page";
  EXPECT_TRUE(host_->running());

  click(442, 238);  // Continue
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(brightness(20, 300), before);
  EXPECT_TRUE(host_->running());
  EXPECT_THAT(log_text(), ::testing::Not(HasSubstr("quit app")));
}

// Quitting while the commit waits on the administrator prompt: the installer ends only once
// the commit has, and the product is the earlier one, whole.
TEST_F(InstallGui, QuittingWhileTheCommitWaitsOnThePromptLeavesTheProductWhole) {
  feed_.serve("/feed/engine.7z", Reply{.body = engine_});
  // An earlier installation, in a folder that only the administrator may change.
  write_file(app() / "Contents/MacOS" / kName, "earlier");
  auto product = home_ / ".local/share" / kName;
  write_file(product / "componments.json", "earlier records");
  if (!set_immutable(app().parent_path(), true)) {
    GTEST_SKIP() << "this file system has no immutable flag";
  }
  ImmutableBelow make_mutable{app().parent_path()};
  // A prompt that holds until it is ended.
  auto prompted = home_ / "prompted";
  write_file(home_ / "bin/held-prompt",
             "#!/bin/sh\ntouch '" + prompted.string() + "'\nexec sleep 600\n");
  fs::permissions(home_ / "bin/held-prompt", fs::perms::owner_all);
  start(host_, {{"TESSEL_TEST_PROMPT", (home_ / "bin/held-prompt").string()}});
  wait_until([&] { return fs::exists(prompted) || !host_->running(); }, 60s);
  ASSERT_TRUE(fs::exists(prompted)) << log_text();

  x11_window("close '" + kTitle + "'");
  std::this_thread::sleep_for(1s);
  screenshot("gui-close-during-commit.png");
  click(kExitX, kExitY);

  EXPECT_EQ(host_->wait_exit(30s), 0) << log_text();
  EXPECT_THAT(log_text(), HasSubstr("quit app"));
  set_immutable(app().parent_path(), false);
  EXPECT_EQ(read_file(app() / "Contents/MacOS" / kName), "earlier");
  EXPECT_EQ(read_file(product / "componments.json"), "earlier records");
  EXPECT_FALSE(fs::exists(product / "installer-commit.json"));
  EXPECT_FALSE(fs::exists(product / std::string(build::kAppId) / "engine"));
}

TEST_F(InstallGui, ALinkDroppedOnTheWindowChangesNothingAndTheInstallationFinishes) {
  // Slow enough that the drop and the screenshot happen while it downloads.
  feed_.serve("/feed/engine.7z", Reply{.body = engine_, .bytes_per_second = 24 * 1024});
  tracker_.serve("/dropped", "<!doctype html><title>dropped</title>", "text/html");
  start();
  ASSERT_TRUE(wait_for_log("the page's installation joins")) << log_text();
  std::this_thread::sleep_for(1500ms);  // the slides are on screen
  auto [dropped_on, drag] = drop_link_on(kTitle, tracker_.url("/dropped"));
  EXPECT_EQ(dropped_on, kTitle + "\n");
  EXPECT_THAT(drag, HasSubstr("begin"));
  std::this_thread::sleep_for(1s);
  screenshot("gui-after-drop.png");
  EXPECT_EQ(tracker_.count("/dropped"), 0u);

  ASSERT_EQ(host_->wait_exit(120s), 0) << log_text();
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS" / kName));
  EXPECT_EQ(tracker_.count("/dropped"), 0u);
}

TEST_F(InstallGui, AWebProcessThatDiesIsReloadedOnceAndTheInstallationFinishes) {
  feed_.serve("/feed/engine.7z", Reply{.body = engine_, .bytes_per_second = 64 * 1024});
  start();
  ASSERT_TRUE(wait_for_log("the page's installation joins")) << log_text();
  ASSERT_GT(host_->kill_descendants("WebKitWebProces"), 0);
  ASSERT_TRUE(wait_for_log("[ERROR][tessel] the main window's web process ended (crashed)"));

  // The reloaded page finds the installation running, follows it and quits after it.
  ASSERT_EQ(host_->wait_exit(120s), 0) << log_text();
  EXPECT_TRUE(fs::exists(app() / "Contents/MacOS" / kName));
  auto log = log_text();
  std::size_t inits = 0;
  for (auto at = log.find("frontend init"); at != std::string::npos;
       at = log.find("frontend init", at + 1)) {
    ++inits;
  }
  EXPECT_EQ(inits, 2u) << "the page was loaded once more";
  EXPECT_THAT(log, HasSubstr("[INFO][tessel] quit app"));
}

TEST_F(InstallGui, OnceThePageIsLostForGoodTheCloseButtonEndsTheInstaller) {
  // An archive the server does not have: the installation fails at once and shows its error
  // view, whose page is then lost twice.
  feed_.serve("/feed/engine.7z", Reply{.status = 404});
  start();
  ASSERT_TRUE(wait_for_log("failed to install app")) << log_text();
  ASSERT_GT(host_->kill_descendants("WebKitWebProces"), 0);
  ASSERT_TRUE(wait_for_log("web process ended")) << log_text();
  // The reloaded page dies as well: nothing is left to ask whether to close.
  auto count = [this](const std::string& text) {
    auto log = log_text();
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  wait_until([&] { return count("frontend init") >= 2; }, 20s, 20ms);
  ASSERT_EQ(count("frontend init"), 2u) << log_text();
  ASSERT_GT(host_->kill_descendants("WebKitWebProces"), 0);
  wait_until([&] { return count("web process ended") >= 2; }, 10s, 20ms);
  ASSERT_EQ(count("web process ended"), 2u) << log_text();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(count("frontend init"), 2u) << "no second reload";

  x11_window("close '" + kTitle + "'");
  EXPECT_EQ(host_->wait_exit(10s), 0);
  EXPECT_THAT(log_text(), HasSubstr("[INFO][tessel] main window closed"));
}

}  // namespace
}  // namespace tessel::testing
