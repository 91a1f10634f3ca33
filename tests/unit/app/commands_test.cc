#include "app/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app/install_command.h"
#include "install/app_data.h"
#include "log/log.h"
#include "platform/log_path.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"
#include "support/test_clients.h"
#include "support/test_server.h"
#include "support/wait_until.h"
#include "util/mutex.h"

namespace tessel::app {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_file;
using testing::write_file;

TEST(InitResult, CarriesTraceUrlAsJsonText) {
  struct Case {
    std::optional<std::string> trace_url;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"https://t.example.com/a?b='c'&d=\"e\"\\f", "https://t.example.com/a?b='c'&d=\"e\"\\f"},
      {"https://t.example.com/\xC3\xA9", "https://t.example.com/\xC3\xA9"},
      {"https://t.example.com/\xFF\xFE", ""},  // not valid text
  };
  for (const auto& c : cases) {
    platform::Env env;
    if (c.trace_url) env = env.with("TRACE_URL", *c.trace_url);
    auto text = init_result(env);
    auto parsed = json::parse(text);
    EXPECT_EQ(parsed, (json{{"env", {{"traceURL", c.expected}}}})) << text;
  }
  EXPECT_EQ(init_result(platform::Env()), R"({"env":{"traceURL":""}})");
}

class Commands : public ::testing::Test {
 protected:
  Commands()
      : context_{
            .shell = shell_,
            .tasks = tasks_,
            .children = children_,
            .env = platform::Env({{"HOME", dir_.path().string()}}),
            .run_install = [this](const AppInfo& info, const install::SendState&) -> Result<void> {
              return run_install_(info);
            },
            .report = {.make_client = testing::test_client_factory()},
            .quit_delay = std::chrono::milliseconds(0),
            .exit_process = [](int) {}},
        table_(make_commands(context_), tasks_) {
    EXPECT_TRUE(log::start({.file = log_file_, .to_stdout = false}));
  }
  ~Commands() override {
    tasks_.join_all();
    log::stop();
  }

  std::shared_ptr<testing::ReplySlot> call(const std::string& name, const json& args) {
    auto slot = std::make_shared<testing::ReplySlot>();
    table_.dispatch(name, args, std::make_unique<testing::RecordingReply>(slot));
    return slot;
  }

  json install_args() const {
    return {{"name", "Demo"},      {"appId", "com.example.demo"}, {"feedUrl", "http://f/l.yml"},
            {"business", "tools"}, {"product", "demo"},           {"brand", "tessel"}};
  }

  testing::TempDir dir_;
  std::filesystem::path log_file_ = dir_.path() / "log" / "test.log";
  testing::FakeShell shell_;
  runtime::TaskRuntime tasks_;
  platform::ChildProcesses children_;
  std::function<Result<void>(const AppInfo&)> run_install_ = [](const AppInfo&) {
    return Result<void>();
  };
  AppContext context_;
  CommandTable table_;
};

TEST(StateSender, EmitsInstallStateChanged) {
  testing::FakeShell shell;
  state_sender(shell)({.state = install::InstallState::installing, .role = "installer"});
  auto events = shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "install_state_changed");
  EXPECT_EQ(events[0].second.dump(),
            R"({"state":"Installing","role":"installer","progress":null,"total_bytes":null})");
}

// The page's text is written as it is, except that a line break in it cannot start a new line.
TEST_F(Commands, LogWritesThePageTextOnOneLine) {
  call("log", {{"message", ""}});
  call("log", {{"message", "two\nlines"}});
  EXPECT_THAT(read_file(log_file_), HasSubstr("[INFO][tessel] \n"));
  EXPECT_THAT(read_file(log_file_), HasSubstr("[INFO][tessel] two\\nlines\n"));
}

TEST_F(Commands, TrackingAddressesAreLoggedWithoutCredentials) {
  call("post_state_to_tracer", {{"url", "https://user:s3cret@t.example/p?state=Parsing"}});
  auto text = read_file(log_file_);
  EXPECT_THAT(text,
              HasSubstr("[INFO][tessel] postStateToTracker https://***@t.example/p?state=Parsing"));
  EXPECT_THAT(text, Not(HasSubstr("s3cret")));
  EXPECT_THAT(text, Not(HasSubstr("user")));
}

TEST_F(Commands, AnInstallationWhosePageIsGoneQuitsOnItsOwnAfterSuccess) {
  shell_.lose_page();
  int exits = 0;
  context_.exit_process = [&](int status) { exits += status == 0 ? 1 : 100; };
  call("install", install_args());
  tasks_.join_all();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(shell_.close_calls(), 1);
  EXPECT_THAT(read_file(log_file_), HasSubstr("[INFO][tessel] quit app\n"));

  // A failure leaves the window open: the user reads nothing, but may close it.
  run_install_ = [](const AppInfo&) -> Result<void> { return make_error("Download failed"); };
  call("install", install_args());
  tasks_.join_all();
  EXPECT_EQ(exits, 1);
}

TEST_F(Commands, WriteExtraAppInfoWritesOnlyIntoAnExistingFolderAndNeverEmpty) {
  auto folder = *install::get_appdata_dir(context_.env, "Demo");
  call("write_extra_app_info", {{"name", "Demo"}, {"info", R"({"a":1})"}});
  EXPECT_FALSE(std::filesystem::exists(folder));

  std::filesystem::create_directories(folder);
  write_file(folder / "app-extra-info.json", "a much longer earlier content");
  call("write_extra_app_info", {{"name", "Demo"}, {"info", R"({"a":1})"}});
  EXPECT_EQ(read_file(folder / "app-extra-info.json"), R"({"a":1})");

  auto slot = call("write_extra_app_info", {{"name", "Demo"}, {"info", ""}});
  EXPECT_EQ(slot->get().value, json(nullptr));
  EXPECT_EQ(read_file(folder / "app-extra-info.json"), R"({"a":1})");
}

TEST_F(Commands, InstallReportsSuccessAndFailureAsEvents) {
  std::vector<AppInfo> seen;
  run_install_ = [&](const AppInfo& info) -> Result<void> {
    seen.push_back(info);
    if (seen.size() == 1) return {};
    return make_error("Download failed");
  };
  call("install", install_args());
  tasks_.join_all();
  call("install", install_args());
  tasks_.join_all();

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].business, "tools");
  EXPECT_EQ(seen[0].product, "demo");
  EXPECT_EQ(seen[0].brand, "tessel");
  EXPECT_EQ(seen[0].app_id, "com.example.demo");
  auto events = shell_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "install_finished");
  EXPECT_EQ(events[0].second.dump(), R"({"error":false,"message":null})");
  EXPECT_EQ(events[1].second.dump(), R"({"error":true,"message":"Download failed"})");
  auto log_text = read_file(log_file_);
  EXPECT_THAT(log_text, HasSubstr("[INFO][tessel] install tools/demo/tessel, name: Demo, "
                                  "com.example.demo, feed http://f/l.yml\n"));
  EXPECT_THAT(log_text, HasSubstr("[ERROR][tessel] failed to install app: Download failed\n"));
  EXPECT_FALSE(RUNNING_INSTALL.load());
}

TEST_F(Commands, AnInstallationThatThrowsStillFinishesAndTheNextOneIsAccepted) {
  int calls = 0;
  run_install_ = [&](const AppInfo&) -> Result<void> {
    if (++calls == 1) throw std::runtime_error("boom");
    return {};
  };
  auto first = call("install", install_args());
  tasks_.join_all();
  EXPECT_FALSE(RUNNING_INSTALL.load());
  EXPECT_EQ(first->get().value, json(nullptr));
  call("install", install_args());
  tasks_.join_all();

  EXPECT_EQ(calls, 2);
  auto events = shell_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second.dump(),
            R"({"error":true,"message":"installation ended abnormally: boom"})");
  EXPECT_EQ(events[1].second.dump(), R"({"error":false,"message":null})");
  EXPECT_THAT(read_file(log_file_),
              HasSubstr("[ERROR][tessel] failed to install app: installation ended abnormally: "
                        "boom\n"));
}

TEST_F(Commands, SecondInstallWhileOneRunsResolvesAtOnceAndSilently) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> runs{0};
  run_install_ = [&](const AppInfo&) -> Result<void> {
    ++runs;
    released.wait();
    return {};
  };
  auto first = call("install", install_args());
  // The first is inside the pipeline and its background configuration fetch has logged.
  while (runs.load() == 0 ||
         read_file(log_file_).find("start get bug report config") == std::string::npos) {
    std::this_thread::yield();
  }
  auto log_before = read_file(log_file_);

  auto second = call("install", install_args());
  testing::wait_until([&] { return second->count() != 0; }, std::chrono::seconds(1),
                      std::chrono::milliseconds(2));
  EXPECT_EQ(second->get().value, json(nullptr));
  EXPECT_EQ(first->count(), 0);
  EXPECT_EQ(read_file(log_file_), log_before);

  release.set_value();
  tasks_.join_all();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(first->get().value, json(nullptr));
  EXPECT_EQ(shell_.events().size(), 1u);
}

TEST_F(Commands, AFailureIsReportedBeforeInstallFinishedOnceTheAddressIsKnown) {
  testing::TestServer reports(testing::Tls::test_ca);
  reports.on_get("/bugreport/BugReport.php", [&](const httplib::Request&, httplib::Response& r) {
    r.set_content(R"({"version":2,"server_url":")" + reports.url("/upload") + "\"}",
                  "application/json");
  });
  std::atomic<std::size_t> events_at_upload{99};
  reports.on_post("/upload", [&](const httplib::Request&, const std::vector<testing::FormPart>&,
                                 httplib::Response& r) {
    events_at_upload = shell_.events().size();
    r.set_content("ok", "text/plain");
  });
  context_.report = {.report_host = "127.0.0.1:" + std::to_string(reports.port()),
                     .email = "reports@example.com",
                     .env = context_.env,
                     .make_client = testing::test_client_factory()};
  // The report reads the log file of the product named by the page.
  write_file(*platform::log_file_path(context_.env, "com.example.demo", "Demo"), "log\n");
  run_install_ = [&](const AppInfo&) -> Result<void> {
    testing::wait_until(
        [&] {
          return read_file(log_file_).find("success get bug report config") != std::string::npos;
        },
        std::chrono::seconds(5));
    return make_error("Download failed");
  };
  call("install", install_args());
  tasks_.join_all();

  EXPECT_EQ(events_at_upload, 0u) << "the report goes out before install_finished";
  ASSERT_EQ(shell_.events().size(), 1u);
  EXPECT_EQ(shell_.events()[0].second.dump(), R"({"error":true,"message":"Download failed"})");
  EXPECT_THAT(read_file(log_file_),
              HasSubstr("[INFO][tessel] report error to " + reports.url("/upload") + "\n"));
}

TEST_F(Commands, AFailureBeforeTheAddressArrivesSendsNoReport) {
  testing::TestServer reports(testing::Tls::test_ca);
  reports.serve("/bugreport/BugReport.php", testing::Reply{.stall_before_head = true});
  context_.report = {.report_host = "127.0.0.1:" + std::to_string(reports.port()),
                     .env = context_.env,
                     .make_client = testing::test_client_factory()};
  run_install_ = [](const AppInfo&) -> Result<void> { return make_error("get yml info failure"); };
  call("install", install_args());
  while (shell_.events().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(shell_.events()[0].second.dump(), R"({"error":true,"message":"get yml info failure"})");
  EXPECT_THAT(read_file(log_file_), Not(HasSubstr("report error to")));
}

TEST_F(Commands, TheFailurePathNeverWaitsForTheAddressCell) {
  report::ReportAddressCell cell;
  AppInfo info{.name = "Demo", .app_id = "com.example.demo"};
  // Whatever the address, a cell locked elsewhere means no report and no wait.
  {
    util::MutexLock lock(cell.mutex);
    cell.address = "https://127.0.0.1:1/upload";
  }
  std::promise<void> locked, release;
  std::thread holder([&] {
    util::MutexLock lock(cell.mutex);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  EXPECT_FALSE(report_failure(context_.report, info, cell));
  release.set_value();
  holder.join();

  {
    util::MutexLock lock(cell.mutex);
    cell.address.clear();
  }
  EXPECT_FALSE(report_failure(context_.report, info, cell));
  EXPECT_THAT(read_file(log_file_), Not(HasSubstr("report error to")));
}

TEST_F(Commands, InstallWithABadArgumentStartsNothing) {
  auto args = install_args();
  args.erase("brand");
  auto slot = call("install", args);
  tasks_.join_all();
  EXPECT_TRUE(slot->get().rejection);
  EXPECT_TRUE(shell_.events().empty());
  EXPECT_THAT(read_file(log_file_), Not(HasSubstr("install")));
}

}  // namespace
}  // namespace tessel::app
