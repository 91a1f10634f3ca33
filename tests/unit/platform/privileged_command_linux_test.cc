// The Linux side of commands run with administrator rights: pkexec with an argument vector.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/privileged_command.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace tessel::platform {
namespace {

TEST(ExecuteCommandWithGuiSudo, LogsTheWholeCommand) {
  testing::LogCapture log;
  testing::TempDir dir;
  // Grants nothing: prints what it was asked to run.
  testing::write_file(dir / "pkexec", "#!/bin/sh\nprintf '%s\\n' \"$@\"\n");
  std::filesystem::permissions(dir / "pkexec", std::filesystem::perms::owner_all);
  PrivilegedPrograms programs{.prompt = (dir / "pkexec").string()};
  ChildProcesses children;
  auto output = execute_command_with_gui_sudo(
      programs, {.program = "/bin/true", .args = {"-rf", "/x/Example App.app"}}, children);
  ASSERT_TRUE(output) << output.message();
  EXPECT_THAT(log.lines(),
              ::testing::Contains("[INFO][tessel::util] sudo command : [\"" + programs.prompt +
                                  R"(", "/bin/true", "-rf", "/x/Example App.app"])"));
}

}  // namespace
}  // namespace tessel::platform
