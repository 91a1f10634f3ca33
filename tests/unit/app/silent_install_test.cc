#include "app/silent_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "app/build_info.h"
#include "app/silent_shell.h"
#include "log/log.h"
#include "support/temp_dir.h"
#include "support/test_clients.h"

namespace tessel::app {
namespace {

using install::InstallState;
using install::InstallStatePayload;
using ::testing::ElementsAre;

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

TEST(SilentShell, WritesALineOnlyWhenItChangesAndKeepsTheOutcome) {
  std::ostringstream out;
  SilentShell shell(out);
  auto send = [&shell](InstallStatePayload payload) {
    shell.emit(install::kInstallStateChanged, install::to_json(payload));
  };
  send({.state = InstallState::parsing});
  for (double p : {0.0, 0.2, 0.9, 1.0, 1.5, 99.9, 100.0}) {
    send({.state = InstallState::downloading, .progress = p, .total_bytes = 100});
  }
  send({.state = InstallState::installing, .role = "engine", .progress = 0.0, .total_bytes = 1});
  send({.state = InstallState::installing, .role = "engine", .progress = 0.0, .total_bytes = 1});
  EXPECT_FALSE(shell.finished());
  shell.emit("install_finished", {{"error", false}, {"message", nullptr}});
  EXPECT_EQ(out.str(),
            "Parsing\nDownloading 0%\nDownloading 1%\nDownloading 99%\nDownloading 100%\n"
            "Installing engine 0%\n");
  ASSERT_TRUE(shell.finished());
  EXPECT_EQ((*shell.finished())["error"], false);
}

class SilentRun : public ::testing::Test {
 protected:
  SilentRun() { EXPECT_TRUE(log::start({.file = dir_ / "test.log", .to_stdout = false})); }
  ~SilentRun() override { log::stop(); }

  int run(InstallRunner runner, const Result<AppInfo>& info, bool launch) {
    SilentParts parts{.tasks = tasks_,
                      .children = children_,
                      .env = platform::Env({{"HOME", dir_.path().string()}}),
                      .args = {"tessel-installer", "--silent"},
                      .run_install = std::move(runner),
                      .report = {.make_client = testing::test_client_factory()}};
    if (launch) {
      parts.open_app = [this](const std::filesystem::path& app) { opened_.push_back(app); };
    }
    int status = run_silent_install(std::move(parts), info, out_);
    tasks_.join_all();
    return status;
  }

  testing::TempDir dir_;
  runtime::TaskRuntime tasks_;
  platform::ChildProcesses children_;
  std::ostringstream out_;
  std::vector<std::filesystem::path> opened_;
  AppInfo info_{.business = "b", .product = "p", .name = "Demo", .app_id = "com.x", .brand = "r"};
};

TEST_F(SilentRun, SucceedsWithStatusZeroAndOpensTheAppOnlyWhenAsked) {
  auto succeed = [](const AppInfo&, const install::SendState& send) -> Result<void> {
    send({.state = InstallState::parsing});
    return {};
  };
  auto app = dir_.path() / "Applications/Demo.app";
  EXPECT_EQ(run(succeed, info_, false), 0);
  EXPECT_EQ(out_.str(), "Parsing\ninstalled " + app.string() + "\n");
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(run(succeed, info_, true), 0);
  EXPECT_THAT(opened_, ElementsAre(app));
}

TEST_F(SilentRun, FailsWithStatusOneAndTheMessage) {
  auto fail = [](const AppInfo&, const install::SendState&) -> Result<void> {
    return make_error("Download failed");
  };
  EXPECT_EQ(run(fail, info_, true), 1);
  EXPECT_EQ(out_.str(), "error: Download failed\n");
  EXPECT_TRUE(opened_.empty());
}

TEST_F(SilentRun, AProductDocumentWithoutItsValuesInstallsNothing) {
  bool ran = false;
  auto runner = [&ran](const AppInfo&, const install::SendState&) -> Result<void> {
    ran = true;
    return {};
  };
  EXPECT_EQ(run(runner, make_error("This installer is missing product information"), false), 1);
  EXPECT_EQ(out_.str(), "error: This installer is missing product information\n");
  EXPECT_FALSE(ran);
}

TEST(ProductAppInfo, CarriesTheSixValuesOfTheBuiltInProductDocument) {
  auto info = product_app_info();
  ASSERT_TRUE(info) << info.message();
  EXPECT_EQ(info->name, build::kDisplayName);
  EXPECT_EQ(info->app_id, build::kAppId);
  EXPECT_FALSE(info->business.empty());
  EXPECT_FALSE(info->product.empty());
  EXPECT_FALSE(info->brand.empty());
}

}  // namespace
}  // namespace tessel::app
