#include "app/command_table.h"

#include <gtest/gtest.h>

#include <atomic>

#include "app/commands.h"
#include "app/install_command.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"
#include "support/test_clients.h"
#include "util/quoted.h"

namespace tessel::app {
namespace {

using nlohmann::json;
using testing::FakeShell;
using testing::RecordingReply;
using testing::ReplySlot;

const json kInstallArgs = {{"name", "Demo"},
                           {"appId", "com.example.demo"},
                           {"feedUrl", "http://127.0.0.1:9/latest-mac.yml"},
                           {"business", "tools"},
                           {"product", "demo"},
                           {"brand", "tessel"}};

class Dispatch : public ::testing::Test {
 protected:
  Dispatch()
      : context_{.shell = shell_,
                 .tasks = tasks_,
                 .children = children_,
                 .env = platform::Env({{"HOME", dir_.path().string()}}),
                 .run_install = [this](const AppInfo&, const install::SendState&) -> Result<void> {
                   ++installs_;
                   return {};
                 },
                 .report = {.make_client = testing::test_client_factory()},
                 .quit_delay = std::chrono::milliseconds(0),
                 .exit_process = [this](int status) { exit_status_ = status; }},
        table_(make_commands(context_), tasks_) {}

  testing::Settlement call(const std::string& name, const json& args) {
    auto slot = std::make_shared<ReplySlot>();
    table_.dispatch(name, args, std::make_unique<RecordingReply>(slot));
    tasks_.join_all();
    EXPECT_EQ(slot->count(), name == "quit_app" ? 0 : 1) << name;
    return slot->get();
  }

  testing::TempDir dir_;
  FakeShell shell_;
  runtime::TaskRuntime tasks_;
  platform::ChildProcesses children_;
  std::atomic<int> installs_{0};
  std::atomic<int> exit_status_{-1};
  AppContext context_;
  CommandTable table_;
};

TEST_F(Dispatch, EveryCommandRunsWithGoodArguments) {
  struct Case {
    std::string name;
    json args;
    json result;
  };
  const Case cases[] = {
      {"init", json::object(), R"({"env":{"traceURL":""}})"},
      {"log", {{"message", "frontend init"}}, nullptr},
      {"install", kInstallArgs, nullptr},
      {"post_state_to_tracer", {{"url", "http://127.0.0.1:9/t?state=Parsing"}}, nullptr},
      {"write_extra_app_info", {{"name", "Demo"}, {"info", "{}"}}, nullptr},
      {"log", {{"message", "extra keys are ignored"}, {"other", 5}}, nullptr},
  };
  for (const auto& c : cases) {
    auto settled = call(c.name, c.args);
    ASSERT_TRUE(settled.value) << c.name << ": " << settled.rejection.value_or("");
    EXPECT_EQ(*settled.value, c.result) << c.name;
  }
  EXPECT_EQ(installs_, 1);
  EXPECT_EQ(shell_.tracer_urls(), std::vector<std::string>{"http://127.0.0.1:9/t?state=Parsing"});
}

TEST_F(Dispatch, QuitAppClosesTheMainWindowAndExitsWithZero) {
  auto settled = call("quit_app", json::object());
  EXPECT_FALSE(settled.settled());
  EXPECT_EQ(shell_.close_calls(), 1);
  EXPECT_EQ(exit_status_, 0);
}

TEST_F(Dispatch, RejectsTheFirstMissingOrNonStringArgument) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"log", {"message"}},
      {"post_state_to_tracer", {"url"}},
      {"write_extra_app_info", {"name", "info"}},
      {"install", {"name", "appId", "feedUrl", "business", "product", "brand"}},
  };
  const std::optional<json> bad_values[] = {std::nullopt, json(5), json(nullptr),
                                            json::array({"x"}), json::object()};
  for (const auto& [name, keys] : commands) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      for (const auto& bad : bad_values) {
        json args = json::object();
        for (const auto& key : keys) args[key] = "text";
        if (bad) {
          args[keys[i]] = *bad;
        } else {
          args.erase(keys[i]);
        }
        // Every later argument is broken too: only the first bad one may be named.
        for (std::size_t j = i + 1; j < keys.size(); ++j) args[keys[j]] = 1;
        auto settled = call(name, args);
        ASSERT_TRUE(settled.rejection) << name << " " << keys[i];
        EXPECT_NE(settled.rejection->find("`" + keys[i] + "`"), std::string::npos)
            << *settled.rejection;
        EXPECT_NE(settled.rejection->find("`" + name + "`"), std::string::npos)
            << *settled.rejection;
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
          EXPECT_EQ(settled.rejection->find("`" + keys[j] + "`"), std::string::npos);
        }
      }
    }
  }
  EXPECT_EQ(installs_, 0);
  EXPECT_TRUE(shell_.tracer_urls().empty());
  EXPECT_TRUE(shell_.events().empty());
}

TEST_F(Dispatch, NamesThatBecomeFoldersMustBeOnePlainEntryName) {
  const std::string bad_names[] = {"",      ".",    "..",  "/abs/folder", "a/b",
                                   "..\\x", "a\\b", "-rf", "--x",         std::string("a\0b", 3)};
  for (const auto& bad : bad_names) {
    for (const char* key : {"name", "appId"}) {
      json args = kInstallArgs;
      args[key] = bad;
      auto settled = call("install", args);
      ASSERT_TRUE(settled.rejection) << key << " " << bad;
      EXPECT_EQ(*settled.rejection, std::string("invalid args `") + key +
                                        "` for command `install`: expected a single folder name, "
                                        "got " +
                                        util::quoted(bad));
    }
    auto settled = call("write_extra_app_info", {{"name", bad}, {"info", "{}"}});
    ASSERT_TRUE(settled.rejection) << bad;
    EXPECT_NE(settled.rejection->find("`name` for command `write_extra_app_info`"),
              std::string::npos);
  }
  EXPECT_EQ(installs_, 0);
  // Names with dots, spaces and dashes inside are fine.
  for (const char* good : {"Tessel Demo", "com.example.demo", "a-b", ".hidden"}) {
    EXPECT_TRUE(call("write_extra_app_info", {{"name", good}, {"info", "{}"}}).value) << good;
  }
  EXPECT_TRUE(call("install", kInstallArgs).value);
  EXPECT_EQ(installs_, 1);
}

TEST_F(Dispatch, UnknownAndWrongCaseNamesAreNotFound) {
  for (std::string name : {"Init", "LOG", "install_app", "quitApp", "", "post_state_to_tracer "}) {
    auto settled = call(name, json::object());
    ASSERT_TRUE(settled.rejection) << name;
    EXPECT_EQ(*settled.rejection, "command " + name + " not found");
  }
}

}  // namespace
}  // namespace tessel::app
