// The real window shell, bridge and start-up under X, driven by a small test page that reports
// what it sees through the `log` command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "app/build_info.h"
#include "support/host_process.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace tessel::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

std::string run_x11_window(const std::string& op, const std::string& title) {
  std::string command = std::string(TESSEL_X11_WINDOW) + " " + op + " '" + title + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    if (pclose(pipe) != 0) return "failed";
  }
  return out;
}

class GuiHost : public ::testing::Test {
 protected:
  GuiHost() {
    tracker_.on_get(R"(/track/.*)", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<!doctype html><title>t</title>", "text/html");
    });
  }

  void start(const std::string& trace_path, bool debug = true) {
    std::map<std::string, std::string> env = {
        {"HOME", home_.path().string()},
        {"TRACE_URL", tracker_.url(trace_path)},
        {"PATH", "/usr/bin:/bin"},
    };
    for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
      if (const char* value = std::getenv(name)) env[name] = value;
    }
    std::vector<std::string> argv = {TESSEL_GUI_HOST, "--debug=1", "--DEBUG", "-debug"};
    if (debug) argv.push_back("--debug");
    host_.emplace(argv, env);
  }

  std::string log_text() const { return read_file(log_file_); }

  // Waits until the log holds `text`, or the host has ended.
  bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout = 30s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log_text().find(text) != std::string::npos) return true;
      if (!host_->running()) return log_text().find(text) != std::string::npos;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  TempDir home_;
  std::filesystem::path log_file_ = home_.path() / ".local/state" /
                                    (std::string(build::kBundleId)) /
                                    (std::string(build::kProductTitle) + ".log");
  TestServer tracker_;
  std::optional<HostProcess> host_;
  const std::string title_{build::kProductTitle};
};

TEST_F(GuiHost, BridgeCarriesCommandsEventsAndTrackingLoads) {
  start("/track");
  ASSERT_TRUE(wait_for_log("page: ready")) << log_text();
  auto text = log_text();

  EXPECT_THAT(text,
              HasSubstr("[INFO][tessel] start init installer app, " + tracker_.url("/track")));
  EXPECT_THAT(text, HasSubstr("page: init string {\"env\":{\"traceURL\":\"" +
                              tracker_.url("/track") + "\"}}"));
  EXPECT_THAT(text, HasSubstr("page: asset with space true"));
  EXPECT_THAT(text, HasSubstr("page: rejected true command Init not found"));
  EXPECT_THAT(text, HasSubstr("page: rejected true invalid args `message` for command `log`"));
  EXPECT_THAT(
      text,
      HasSubstr("page: event install_state_changed "
                R"({"state":"Downloading","role":"engine","progress":12.5,"total_bytes":600})"));
  EXPECT_THAT(
      text,
      HasSubstr(R"(page: event install_finished {"error":true,"message":"it's \"only\" a test"})"));
  EXPECT_THAT(text, HasSubstr("page: install resolved"));
  EXPECT_THAT(text, HasSubstr("page: ready 588x388"));
  EXPECT_THAT(text, HasSubstr("[DEBUG][tessel] installer 1.1.3 starting"));
  // Debug records of the toolkit's own components pass too.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\]\[DEBUG\]\[(?!tessel)[^\]]+\] )")));

  // The quote reaches the tracking page as the URL parser serialises it, with no script error.
  ASSERT_TRUE(tracker_.wait_for_request("/track/it's", 10s));
  bool found = false;
  for (const auto& request : tracker_.requests()) {
    if (request.path == "/track/it's") {
      EXPECT_EQ(request.target, "/track/it's?state=Parsing&q=%27x%27");
      found = true;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_THAT(log_text(), Not(HasSubstr("script error")));
}

TEST_F(GuiHost, WindowIsCentredFixedAndHeldOpenByThePage) {
  start("/track");
  ASSERT_TRUE(wait_for_log("page: ready")) << log_text();

  int x = 0, y = 0, width = 0, height = 0, min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  std::istringstream info(run_x11_window("info", title_));
  ASSERT_TRUE(info >> x >> y >> width >> height >> min_w >> min_h >> max_w >> max_h);
  EXPECT_EQ(width, 588);
  EXPECT_EQ(height, 388);
  EXPECT_EQ(min_w, max_w);  // not resizable
  EXPECT_EQ(min_h, max_h);
  EXPECT_NEAR(x, (1280 - 586) / 2, 2);  // centred as declared, before the page resized it
  EXPECT_NEAR(y, (1024 - 380) / 2, 2);

  ASSERT_EQ(run_x11_window("close", title_), "");
  ASSERT_TRUE(wait_for_log("page: close requested 1"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(host_->running());
  EXPECT_NE(run_x11_window("info", title_), "failed");

  // Without a holding handler the close goes through and the process ends cleanly.
  ASSERT_EQ(run_x11_window("close", title_), "");
  EXPECT_EQ(host_->wait_exit(10s), 0);
  EXPECT_THAT(log_text(), HasSubstr("page: close requested 2"));
  EXPECT_THAT(log_text(), HasSubstr("[INFO][tessel] main window closed"));
}

TEST_F(GuiHost, QuitAppEndsTheProcessWithZeroAfterItsWait) {
  start("/track/quit", false);
  ASSERT_TRUE(wait_for_log("[INFO][tessel] quit app"));
  auto quit_seen = std::chrono::steady_clock::now();
  auto status = host_->wait_exit(10s);
  auto waited = std::chrono::steady_clock::now() - quit_seen;
  EXPECT_EQ(status, 0);
  EXPECT_GE(waited, 1300ms);
  EXPECT_LE(waited, 3000ms);
  EXPECT_THAT(log_text(), Not(HasSubstr("[DEBUG]")));
}

}  // namespace
}  // namespace tessel::testing

namespace tessel::testing {
namespace {

TEST(GuiHostStart, WithoutADisplayEndsAtOnceNamingTheShellError) {
  TempDir home;
  HostProcess host({TESSEL_GUI_HOST}, {{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(host.wait_exit(std::chrono::seconds(20)), 1);
  auto log = read_file(home.path() / ".local/state" / std::string(build::kBundleId) /
                       (std::string(build::kProductTitle) + ".log"));
  EXPECT_THAT(log, ::testing::HasSubstr(
                       "[ERROR][tessel] error while running window shell: cannot open display"));
}

}  // namespace
}  // namespace tessel::testing
