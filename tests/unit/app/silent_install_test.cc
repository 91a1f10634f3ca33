/*
 * Checks a silent installation from the text of its progress up to its exit status. The first
 * tests pass install states to progress_line and SilentShell and compare the exact text that comes
 * out. The SilentRun fixture then drives run_silent_install with lambdas as runners, collecting
 * the result, the messages and the apps to open in members that the tests read afterwards. Its
 * HOME is a temporary directory, so the lock that one test takes and the lock the run looks for
 * are the same file.
 */
#include "app/silent_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <thread>

#include "app/build_info.h"
#include "app/silent_shell.h"
#include "install/app_data.h"
#include "log/log.h"
#include "platform/file_lock.h"
#include "support/temp_dir.h"
#include "support/test_clients.h"
#include "util/control_escape.h"

namespace tessel::app {
namespace {

using install::InstallState;
using install::InstallStatePayload;
using ::testing::ElementsAre;

// GCC 12 at -O3 takes the disengaged optionals of these cases for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The percentage is cut, not rounded: 37.99 gives 37%. It is the NaN progress that drops the
// number, not the zero total, since 0.0 of 0 bytes still shows 0%. A state without progress shows
// none either.
TEST(ProgressLine, NamesThePhaseTheRoleAndTheWholePercent) {
  struct Case {
    InstallStatePayload payload;
    std::string line;
  };
  const Case cases[] = {
      {{.state = InstallState::parsing}, "Parsing"},
      {{.state = InstallState::downloading, .progress = 0.0, .total_bytes = 0}, "Downloading 0%"},
      {{.state = InstallState::downloading, .progress = 37.99, .total_bytes = 9},
       "Downloading 37%"},
      {{.state = InstallState::downloading, .progress = 100.0, .total_bytes = 9},
       "Downloading 100%"},
      // 0 of 0 bytes: no percentage to show.
      {{.state = InstallState::downloading,
        .progress = std::numeric_limits<double>::quiet_NaN(),
        .total_bytes = 0},
       "Downloading"},
      {{.state = InstallState::installing, .role = "engine", .progress = 45.2, .total_bytes = 9},
       "Installing engine 45%"},
      {{.state = InstallState::installing, .role = "installer"}, "Installing installer"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_line(install::to_json(c.payload)), c.line);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(SilentShell, WritesProgressAsItsStyleSaysAndKeepsTheOutcome) {
  struct Case {
    ProgressStyle style;
    std::string written;
  };
  const Case cases[] = {
      // A pipe or a log: each phase and component, then every tenth of the way at most.
      {ProgressStyle::lines,
       "Parsing\nDownloading 0%\nDownloading 10%\nDownloading 57%\nDownloading 99%\n"
       "Downloading 100%\nInstalling engine 0%\nInstalling installer\n"},
      // A terminal: one line rewritten in place, ended before what follows.
      {ProgressStyle::terminal,
       "\rParsing\x1b[K\rDownloading 0%\x1b[K\rDownloading 1%\x1b[K\rDownloading 9%\x1b[K"
       "\rDownloading 10%\x1b[K\rDownloading 57%\x1b[K\rDownloading 99%\x1b[K"
       "\rDownloading 100%\x1b[K\rInstalling engine 0%\x1b[K\rInstalling installer\x1b[K\n"},
      {ProgressStyle::none, ""},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    SilentShell shell(out, c.style);
    auto send = [&shell](InstallStatePayload payload) {
      shell.emit(install::kInstallStateChanged, install::to_json(payload));
    };
    send({.state = InstallState::parsing});
    // 0.2 reads 0% like 0.0, so neither style writes it again. 1.0 and 9.9 change the text, so the
    // terminal shows them, but they stay within the first tenth and the line style leaves them
    // out. 57.0 gives one line, with none added for the tenths it jumps over.
    for (double p : {0.0, 0.2, 1.0, 9.9, 10.0, 57.0, 99.9, 100.0}) {
      send({.state = InstallState::downloading, .progress = p, .total_bytes = 100});
    }
    send({.state = InstallState::installing, .role = "engine", .progress = 0.0, .total_bytes = 1});
    // The same state a second time adds nothing: the expected texts hold "Installing engine 0%"
    // once.
    send({.state = InstallState::installing, .role = "engine", .progress = 0.0, .total_bytes = 1});
    send({.state = InstallState::installing, .role = "installer"});
    EXPECT_FALSE(shell.finished());
    shell.emit("install_finished", {{"error", false}, {"message", nullptr}});
    // By now the terminal line must have its closing newline, while the line style must not have
    // gained an empty line.
    shell.end_progress();
    EXPECT_EQ(out.str(), c.written);
    ASSERT_TRUE(shell.finished());
    EXPECT_EQ((*shell.finished())["error"], false);
  }
}

// What a feed names reaches a terminal as text: no line of its own, no escape sequence.
TEST(SilentShell, EscapesControlCharactersFromTheFeed) {
  // The newline comes out as visible text, so a name from the feed cannot forge an "installed"
  // line.
  EXPECT_EQ(util::terminal_safe("engine\ninstalled /tmp/x"), "engine\\u{a}installed /tmp/x");
  EXPECT_EQ(util::terminal_safe("\x1b]0;title\x07red\x1b[31m"),
            "\\u{1b}]0;title\\u{7}red\\u{1b}[31m");
  // The literal is split because the 2 would otherwise be read as part of the \x9b escape. The
  // bytes c2 9b are U+009B, a control character in UTF-8, whereas é, also two bytes, passes
  // unchanged: the check is by character, not by byte.
  EXPECT_EQ(util::terminal_safe("csi \xc2\x9b"
                                "2J, del \x7f, é"),
            "csi \\u{9b}2J, del \\u{7f}, é");
  // progress_line escapes the role itself. A raw carriage return would let the rest of the name
  // overwrite "Installing".
  EXPECT_EQ(progress_line(install::to_json(
                {.state = InstallState::installing, .role = "x\rinstalled /evil"})),
            "Installing x\\u{d}installed /evil");
}

class SilentRun : public ::testing::Test {
 protected:
  SilentRun() { EXPECT_TRUE(log::start({.file = dir_ / "test.log", .to_stdout = false})); }
  // This body runs before the members are destroyed, so the log stops while dir_, which holds its
  // file, still exists.
  ~SilentRun() override { log::stop(); }

  // Each call empties both streams, but opened_ keeps growing over the calls of one test.
  int run(InstallRunner runner, const Result<AppInfo>& info, bool launch,
          std::chrono::milliseconds wait = {}) {
    result_.str("");
    out_.str("");
    SilentShell shell(out_, ProgressStyle::lines);
    AppContext context{.shell = shell,
                       .tasks = tasks_,
                       .children = children_,
                       .env = env(),
                       .args = {"tessel-installer", "--silent"},
                       .run_install = std::move(runner),
                       .report = {.make_client = testing::test_client_factory()},
                       .exit_process = [](int) {},
                       .send_reports = false};
    // Without launch, open_app stays unset, and the run must then succeed without opening
    // anything.
    if (launch) {
      context.open_app = [this](const std::filesystem::path& app) { opened_.push_back(app); };
    }
    int status =
        run_silent_install(context, {.wait = wait}, info, {.result = result_, .messages = out_});
    // Tasks are joined while shell and context, locals of this function, still exist, and before a
    // test reads the streams.
    tasks_.join_all();
    return status;
  }

  platform::Env env() const { return platform::Env({{"HOME", dir_.path().string()}}); }

  testing::TempDir dir_;
  runtime::TaskRuntime tasks_;
  platform::ChildProcesses children_;
  std::ostringstream result_;  // standard output
  std::ostringstream out_;     // standard error
  std::vector<std::filesystem::path> opened_;
  AppInfo info_{.business = "b", .product = "p", .name = "Demo", .app_id = "com.x", .brand = "r"};
};

TEST_F(SilentRun, SucceedsWithStatusZeroAndOpensTheAppOnlyWhenAsked) {
  auto succeed = [](const AppInfo&, const install::SendState& send) -> Result<void> {
    send({.state = InstallState::parsing});
    return {};
  };
  // The runner creates no app, so this path follows from HOME and the name in info_.
  auto app = dir_.path() / "Applications/Demo.app";
  EXPECT_EQ(run(succeed, info_, false), 0);
  EXPECT_EQ(out_.str(), "Parsing\n");
  EXPECT_EQ(result_.str(), "installed " + app.string() + "\n");
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(run(succeed, info_, true), 0);
  EXPECT_THAT(opened_, ElementsAre(app));
}

TEST_F(SilentRun, FailsWithStatusOneAndTheWholeCauseOnOneSafeLine) {
  auto fail = [](const AppInfo&, const install::SendState&) -> Result<void> {
    return make_error("Download failed",
                      "Download failed: eng\nine http://h/e.7z: the server answered 404 Not Found");
  };
  // Launch is requested here to show that a failure opens nothing. The longer of the two error
  // texts is the one printed, its inner newline escaped, and standard output stays empty.
  EXPECT_EQ(run(fail, info_, true), 1);
  EXPECT_EQ(out_.str(),
            "error: Download failed: eng\\u{a}ine http://h/e.7z: the server answered 404 Not "
            "Found\n");
  EXPECT_EQ(result_.str(), "");
  EXPECT_TRUE(opened_.empty());
}

// Another installer of the product holds its lock: status 3 at once, or after --wait, the
// installation once it has let go.
TEST_F(SilentRun, AnotherInstallationEndsWithStatusThreeOrIsWaitedFor) {
  bool ran = false;
  auto runner = [&ran](const AppInfo&, const install::SendState&) -> Result<void> {
    ran = true;
    return {};
  };
  // This must use the same environment and name as the run, or the two would lock different files.
  // No run has made the directory yet, so it is created first.
  auto product = install::get_appdata_dir(env(), info_.name);
  ASSERT_TRUE(product);
  std::filesystem::create_directories(*product);
  auto lock = platform::FileLock::try_lock(*product / install::kInstallLockName);
  // The first check is for an error, the second for a lock actually taken.
  ASSERT_TRUE(lock && *lock);

  EXPECT_EQ(run(runner, info_, false), kExitBusy);
  EXPECT_EQ(out_.str(), "error: another installation of Demo is running\n");
  EXPECT_FALSE(ran);

  std::thread other([&lock] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lock->reset();
  });
  // The 60 seconds are only an upper bound, as the lock is released after about 300 ms. This must
  // not be an ASSERT: returning before the join would destroy a joinable thread and terminate the
  // program.
  EXPECT_EQ(run(runner, info_, false, std::chrono::seconds(60)), kExitInstalled) << out_.str();
  other.join();
  EXPECT_TRUE(ran);
}

// The run itself meets the other installation (it started between the wait and the run).
TEST_F(SilentRun, TheRunsOwnBusyFailureIsStatusThree) {
  // Nobody holds the lock here, so the busy error comes from the runner. An ordinary error from a
  // runner ends with status 1 instead.
  auto busy = [](const AppInfo& info, const install::SendState&) -> Result<void> {
    return make_error("another installation of " + info.name + " is running", ErrorKind::busy);
  };
  EXPECT_EQ(run(busy, info_, false), kExitBusy);
}

TEST_F(SilentRun, AProductDocumentWithoutItsValuesInstallsNothing) {
  bool ran = false;
  auto runner = [&ran](const AppInfo&, const install::SendState&) -> Result<void> {
    ran = true;
    return {};
  };
  // The error takes the place of the product's values, so the run ends before the runner is
  // called.
  EXPECT_EQ(run(runner, make_error("This installer is missing product information"), false), 1);
  EXPECT_EQ(out_.str(), "error: This installer is missing product information\n");
  EXPECT_FALSE(ran);
}

TEST(ProductAppInfo, CarriesTheSixValuesOfTheBuiltInProductDocument) {
  auto info = product_app_info();
  ASSERT_TRUE(info) << info.message();
  EXPECT_EQ(info->name, build::kDisplayName);
  EXPECT_EQ(info->app_id, build::kAppId);
  // These three are only required to be present, so a product document with other values passes
  // too.
  EXPECT_FALSE(info->business.empty());
  EXPECT_FALSE(info->product.empty());
  EXPECT_FALSE(info->brand.empty());
}

}  // namespace
}  // namespace tessel::app
