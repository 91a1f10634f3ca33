// The Linux side of commands run with administrator rights: pkexec with an argument vector.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/privileged_command.h"
#include "support/log_capture.h"

namespace tessel::platform {
namespace {

TEST(ExecuteCommandWithGuiSudo, LogsTheWholeCommand) {
  testing::LogCapture log;
  std::vector<std::string> args = {"-rf", "/x/Example App.app"};
  ChildProcesses children;
  // "true" needs no rights; whether an authentication program exists here does not matter.
  (void)execute_command_with_gui_sudo("true", args, children);
  EXPECT_THAT(
      log.lines(),
      ::testing::Contains(
          R"([INFO][tessel::util] sudo command : ["pkexec", "true", "-rf", "/x/Example App.app"])"));
}

}  // namespace
}  // namespace tessel::platform
