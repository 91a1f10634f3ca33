/*
 * Checks the macOS answers for the log, application data and applications folders and for the log
 * file path, all worked out from the variables handed in.
 */
#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/log_path.h"

namespace tessel::platform {
namespace {

TEST(Folders, AreTheUsersLibraryAndTheSystemsApplications) {
  // The XDG variables mean nothing on macOS.
  Env env({{"HOME", "/Users/u"}, {"XDG_STATE_HOME", "/s"}, {"XDG_DATA_HOME", "/d"}});
  EXPECT_EQ(*log_dir(env, "a.installer"), "/Users/u/Library/Logs/a.installer");
  EXPECT_EQ(*app_data_dir(env), "/Users/u/Library/Application Support");
  EXPECT_EQ(*applications_dir(env), "/Applications");
  // log_dir uses the name as given, while log_file_path appends ".installer" to the identifier.
  EXPECT_EQ(*log_file_path(env, "com.tessel.demo", "Tessel Demo"),
            "/Users/u/Library/Logs/com.tessel.demo.installer/Tessel Demo Installer.log");
}

}  // namespace
}  // namespace tessel::platform
