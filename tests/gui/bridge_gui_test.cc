// The real window shell, bridge and start-up under X, driven by a small test page that reports
// what it sees through the `log` command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "app/build_info.h"
#include "gui/x11_tools.h"
#include "support/host_process.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace tessel::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

std::string run_x11_window(const std::string& op, const std::string& title) {
  return x11_window(op + " '" + title + "'");
}

// Waits for a request whose path starts with `prefix`.
bool wait_for_path(const TestServer& server, const std::string& prefix,
                   std::chrono::milliseconds timeout) {
  // Each poll scans the whole list again, so a request that came before the call counts too.
  return wait_until(
      [&] {
        for (const auto& request : server.requests()) {
          if (request.path.starts_with(prefix)) return true;
        }
        return false;
      },
      timeout, std::chrono::milliseconds(20));
}

// Runs the test host as a child process with a temporary home and a local tracking server. A test
// adds its own routes, calls start(), and then judges by the log file and by the requests the
// server got. host_ is declared after the home and the server, so it is destroyed before them.
class GuiHost : public ::testing::Test {
 protected:
  GuiHost() {
    // Matches only below "/track/"; a test that starts with another trace path, such as "/attach",
    // brings its own route.
    tracker_.on_get(R"(/track/.*)", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<!doctype html><title>t</title>", "text/html");
    });
  }

  void start(const std::string& trace_path, bool debug = true,
             std::map<std::string, std::string> env = {}) {
    // insert() leaves existing keys alone, so an entry the caller passes in `env` wins over these
    // defaults.
    env.insert({{"HOME", home_.path().string()},
                {"TRACE_URL", tracker_.url(trace_path)},
                {"PATH", "/usr/bin:/bin"}});
    // Copied only if the test's own environment has them. Unlike the defaults above, these
    // assignments replace what the caller passed.
    for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
      if (const char* value = std::getenv(name)) env[name] = value;
    }
    std::vector<std::string> argv = {TESSEL_GUI_HOST};
    if (debug) argv.push_back("--debug");
    // host_ is empty until here, so wait_for_log() and every use of host_ need start() first.
    host_.emplace(argv, env);
  }

  // Reads the file anew at each call; a copy a test keeps in `text` doesn't show lines written
  // later.
  std::string log_text() const { return read_file(log_file_); }

  // Waits until the log holds `text`, or the host has ended.
  bool wait_for_log(const std::string& text, std::chrono::milliseconds timeout = 30s) {
    // The qualifier is needed because this method hides the free function of the same name. Inside
    // tessel, `testing` means tessel::testing, which is why gtest's names are written with a
    // leading `::`.
    return testing::wait_for_log(*host_, log_file_, text, timeout);
  }

  TempDir home_;
  // Built from home_, which must therefore stay declared above it.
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
  // One copy serves the checks that follow, so each line they look for must be in the log by the
  // time the page reports ready.
  auto text = log_text();

  EXPECT_THAT(text,
              HasSubstr("[INFO][tessel] start init installer app, " + tracker_.url("/track")));
  EXPECT_THAT(text, HasSubstr("page: init string {\"env\":{\"traceURL\":\"" +
                              tracker_.url("/track") + "\"}}"));
  EXPECT_THAT(text, HasSubstr("page: asset with space true"));
  EXPECT_THAT(text, HasSubstr("page: rejected true command Init not found"));
  EXPECT_THAT(text, HasSubstr("page: rejected true invalid args `message` for command `log`"));
  // The role, 12.5 and 600 are the values emit_from_worker sends in host_main.cc, here after their
  // way through the bridge as JSON.
  EXPECT_THAT(
      text,
      HasSubstr("page: event install_state_changed "
                R"({"state":"Downloading","role":"engine","progress":12.5,"total_bytes":600})"));
  // The error text emit_from_worker returns: JSON escapes its double quotes and leaves the
  // apostrophe as it is.
  EXPECT_THAT(
      text,
      HasSubstr(R"(page: event install_finished {"error":true,"message":"it's \"only\" a test"})"));
  // The command resolves although the installation returned an error; the failure travels in the
  // install_finished event.
  EXPECT_THAT(text, HasSubstr("page: install resolved"));
  EXPECT_THAT(text, HasSubstr("page: ready 588x388"));
  EXPECT_THAT(text, HasSubstr("[DEBUG][tessel] installer 1.1.3 starting"));
  // Debug records of the toolkit's own components pass too.
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(\]\[DEBUG\]\[(?!tessel)[^\]]+\] )")));

  // The quote reaches the tracking page as the URL parser serialises it, with no script error.
  ASSERT_TRUE(tracker_.wait_for_request("/track/it's", 10s));
  // The check in the loop runs only for a matching request; `found` proves that it ran.
  bool found = false;
  for (const auto& request : tracker_.requests()) {
    if (request.path == "/track/it's") {
      // `target` still has the query, `path` does not. URL serialisation keeps an apostrophe in
      // the path but writes it as %27 in the query of an http address.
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
  // A reply that isn't eight integers, such as "failed", stops the test here instead of comparing
  // zeros.
  ASSERT_TRUE(info >> x >> y >> width >> height >> min_w >> min_h >> max_w >> max_h);
  EXPECT_EQ(width, 588);
  EXPECT_EQ(height, 388);
  EXPECT_EQ(min_w, max_w);  // not resizable
  EXPECT_EQ(min_h, max_h);
  // Expects 347 and 322, give or take 2. Centring the final 588x388 would give 346 and 318, so it
  // is the y check that tells the declared size from the later one.
  EXPECT_NEAR(x, (1280 - 586) / 2, 2);  // centred as declared, before the page resized it
  EXPECT_NEAR(y, (1024 - 380) / 2, 2);

  ASSERT_EQ(run_x11_window("close", title_), "");
  ASSERT_TRUE(wait_for_log("page: close requested 1"));
  // Gives a close that was wrongly let through time to take effect; checked at once, the process
  // would still be running either way.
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
  // Started without --debug, so the last check can demand that no DEBUG record was written.
  start("/track/quit", false);
  ASSERT_TRUE(wait_for_log("[INFO][tessel] quit app"));
  // The clock starts when polling notices the line, not when the host writes it, so `waited` can
  // miss the first moments of the pause.
  auto quit_seen = std::chrono::steady_clock::now();
  auto status = host_->wait_exit(10s);
  auto waited = std::chrono::steady_clock::now() - quit_seen;
  EXPECT_EQ(status, 0);
  EXPECT_GE(waited, 1300ms);
  EXPECT_LE(waited, 3000ms);
  EXPECT_THAT(log_text(), Not(HasSubstr("[DEBUG]")));
}

// In the order the server lists them, with repeats kept and without their queries.
std::vector<std::string> requested_paths(const TestServer& server) {
  std::vector<std::string> paths;
  for (const auto& request : server.requests()) paths.push_back(request.path);
  return paths;
}

// Every file below `folder`, by path relative to it.
std::set<std::string> files_below(const std::filesystem::path& folder) {
  std::set<std::string> files;
  std::error_code ec;
  // With an error code, a folder that can't be opened gives the end iterator, hence an empty set,
  // and a failed step ends the walk early with what was found so far. Directories are left out, so
  // a new empty folder goes unnoticed.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory()) files.insert(std::filesystem::relative(it->path(), folder).string());
  }
  return files;
}

// Files that appeared below `folder` since `before`, other than the installer's log, the
// tracking view's own cookie and cache store (and its lock) and the toolkit's settings cache.
std::vector<std::string> new_foreign_files(const std::filesystem::path& folder,
                                           const std::set<std::string>& before) {
  std::vector<std::string> found;
  for (const auto& file : files_below(folder)) {
    // The paths are relative to `folder`, so the prefixes have no leading slash. "/tracking" may
    // stand anywhere below the top level. "Downloads/tracked.txt" matches none of these and is
    // reported.
    if (before.contains(file) || file.starts_with(".local/state/") ||
        file.find("/tracking") != std::string::npos || file.starts_with(".cache/dconf/")) {
      continue;
    }
    found.push_back(file);
  }
  return found;
}

TEST_F(GuiHost, ThePageCannotLeaveForAnotherSiteNorOpenWindows) {
  start("/track/escape");
  ASSERT_TRUE(wait_for_log("page: still here")) << log_text();
  // A real click through X, since a script's window.open and a user's click on a link are refused
  // in different ways.
  x11_window("click '" + title_ + "' 50 50");
  ASSERT_TRUE(wait_for_log("refused new window for", 10s)) << log_text();
  // Taken only after both waits, so that it holds the refusal the click caused as well as the
  // page's own lines.
  auto text = log_text();
  EXPECT_THAT(text, HasSubstr("page: still here app://localhost/index.html"));
  // Scripts get no window at all; a user's click on a link to a new window is refused.
  EXPECT_THAT(text, HasSubstr("page: window.open gave null"));
  EXPECT_THAT(text,
              HasSubstr("[WARN][tessel] refused new window for " + tracker_.url("/escape-click")));
  for (const char* path : {"/escape-form", "/escape-location"}) {
    EXPECT_THAT(text, HasSubstr("[WARN][tessel] refused navigation to " + tracker_.url(path)));
  }
  // The log only tells of refusals; the server's list shows that no request went out. The tracking
  // loads begin with "/track/escape", not "/escape", and so don't trip this check.
  for (const auto& path : requested_paths(tracker_)) {
    EXPECT_FALSE(path.starts_with("/escape")) << path << ": the other site was reached";
  }
}

TEST_F(GuiHost, DocumentsOfAnotherOriginFindNoBridgeAndTheirMessagesAreRefused) {
  // The test host lets the main view show this server's pages; the installer never does.
  tracker_.serve("/foreign.html", R"(<!doctype html><script>
    const where = new URLSearchParams(location.search).get('where');
    const send = (result) => fetch('/report/' + where + '/' + typeof window.__TESSEL__ + '/' +
                                   encodeURIComponent(result));
    const handler = window.webkit?.messageHandlers?.tessel;
    if (!handler) send('no handler');
    else handler.postMessage(JSON.stringify({ kind: 'invoke', command: 'log', token: 'guess',
                                              args: { message: 'page: from ' + where } }))
      .then(() => send('accepted'), (error) => send('rejected: ' + (error?.message ?? error)));
    </script>)",
                 "text/html");
  // Answers the fetch by which the page reports. What it found is in the path itself, for example
  // "/report/top/undefined/no handler".
  tracker_.serve("/report/.*", "ok");
  auto origin = tracker_.url("");
  // host_main.cc reads this variable and adds the origin to those the main view may show; without
  // it the page would not get as far as looking for a bridge.
  start("/track/foreign", true, {{"TESSEL_TEST_NAVIGABLE_ORIGIN", origin}});
  // Frame and top-level page may report in either order, as each wait looks through all requests.
  // Both must pass, so the loop below can't succeed on an empty list.
  ASSERT_TRUE(wait_for_path(tracker_, "/report/frame/", 30s)) << log_text();
  ASSERT_TRUE(wait_for_path(tracker_, "/report/top/", 30s)) << log_text();

  std::vector<std::string> reports;
  for (const auto& path : requested_paths(tracker_)) {
    if (path.starts_with("/report/")) reports.push_back(path);
  }
  const std::string refused = "rejected: message from outside the installer page";
  for (const auto& report : reports) {
    // No bridge object; a hand-made message either finds no handler or is refused.
    EXPECT_THAT(report, ::testing::AnyOf(::testing::EndsWith("/undefined/no handler"),
                                         ::testing::EndsWith("/undefined/" + refused)))
        << report;
  }
  // The hand-made message would log "page: from frame" or "page: from top" if its command were
  // carried out.
  EXPECT_THAT(log_text(), Not(HasSubstr("page: from"))) << "no command ran";
}

TEST_F(GuiHost, ATrackingPageThatSendsAnAttachmentSavesNothing) {
  // Added before the start, so the first tracking load already gets the attachment.
  tracker_.on_get("/attach/.*", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", "attachment; filename=\"tracked.txt\"");
    response.set_content("<!doctype html><title>saved?</title>", "text/html");
  });
  // Taken before the start, so whatever the host writes from its first moment counts as new.
  auto before = files_below(home_.path());
  start("/attach");
  ASSERT_TRUE(wait_for_log("page: ready")) << log_text();
  ASSERT_TRUE(wait_for_path(tracker_, "/attach/", 10s));
  ASSERT_TRUE(wait_for_log("refused download of " + tracker_.url("/attach/"), 10s)) << log_text();
  // The refusal is already logged; this leaves a save that went on regardless time to reach the
  // disk.
  std::this_thread::sleep_for(1s);
  EXPECT_THAT(new_foreign_files(home_.path(), before), ::testing::IsEmpty());
  // Looks at every file, also in the places new_foreign_files skips, for the name the server
  // proposed.
  for (const auto& file : files_below(home_.path())) {
    EXPECT_THAT(file, Not(HasSubstr("tracked"))) << "saved under HOME";
  }
}

TEST_F(GuiHost, ALinkDroppedOnTheWindowLoadsNothing) {
  tracker_.serve("/dropped", "<!doctype html><title>dropped</title>", "text/html");
  start("/track");
  ASSERT_TRUE(wait_for_log("page: ready")) << log_text();
  // Taken once the page is ready, so files written during the start don't count against the drop.
  auto files = files_below(home_.path());
  auto [dropped_on, drag] = drop_link_on(title_, tracker_.url("/dropped"));
  // This and the next check prove that a drag began and ended over the right window. Without them
  // the checks for absence below would also pass if nothing had been dropped.
  EXPECT_EQ(dropped_on, title_ + "\n") << "the drop happened over the installer window";
  EXPECT_THAT(drag, HasSubstr("begin"));
  std::this_thread::sleep_for(1500ms);

  EXPECT_FALSE(tracker_.count("/dropped") > 0) << "nothing was loaded from the link";
  EXPECT_THAT(log_text(), Not(HasSubstr("dropped")));
  EXPECT_THAT(new_foreign_files(home_.path(), files), ::testing::IsEmpty())
      << "nothing was written";
  // The page is still the installer's and still answers: it holds the first close request.
  ASSERT_EQ(run_x11_window("close", title_), "");
  EXPECT_TRUE(wait_for_log("page: close requested 1", 10s));
}

}  // namespace
}  // namespace tessel::testing

namespace tessel::testing {
namespace {

// Doesn't use GuiHost, whose start() would hand the display on. The log is read after the exit,
// when nothing more is written to it.
TEST(GuiHostStart, WithoutADisplayEndsAtOnceNamingTheShellError) {
  TempDir home;
  HostProcess host({TESSEL_GUI_HOST}, {{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(host.wait_exit(std::chrono::seconds(20)), 1);
  auto log = read_file(home.path() / ".local/state" / std::string(build::kBundleId) /
                       (std::string(build::kProductTitle) + ".log"));
  EXPECT_THAT(log, ::testing::HasSubstr(
                       "[ERROR][tessel] error while running window shell: cannot open display"));
}

// What a window's installer does not know is ignored and logged once: a look-alike of the debug
// switch leaves the level at INFO, and what the system adds does not stop the start.
TEST(GuiHostStart, UnknownArgumentsAreIgnoredAndLeaveTheLevelAtInfo) {
  for (const char* look_alike : {"--debug=1", "--DEBUG", "-debug", "-psn_0_4242"}) {
    // A new home for each round, so its log holds one start only and a line from an earlier
    // argument can't satisfy or spoil the checks.
    TempDir home;
    // No display: the start goes as far as the window, then fails.
    HostProcess host({TESSEL_GUI_HOST, look_alike, "-NSDocumentRevisionsDebugMode", "YES"},
                     {{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(host.wait_exit(std::chrono::seconds(20)), 1) << look_alike;
    auto log = read_file(home.path() / ".local/state" / std::string(build::kBundleId) /
                         (std::string(build::kProductTitle) + ".log"));
    // Expects the whole list, quoted and in order: for "-debug" it reads ["-debug",
    // "-NSDocumentRevisionsDebugMode", "YES"].
    EXPECT_THAT(
        log, ::testing::HasSubstr(std::string("[INFO][tessel] ignoring arguments [\"") +
                                  look_alike + "\", \"-NSDocumentRevisionsDebugMode\", \"YES\"]"))
        << look_alike;
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("[DEBUG]"))) << look_alike;
    // Shows that the start went on past the arguments and that exit status 1 comes from the
    // display, not from them.
    EXPECT_THAT(log, ::testing::HasSubstr("cannot open display")) << look_alike;
  }
}

}  // namespace
}  // namespace tessel::testing
