/*
 * Checks the Linux folders worked out from an Env built in the test, so the real environment of
 * the process plays no part.
 */
#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/log_path.h"

namespace tessel::platform {
namespace {

TEST(Folders, FollowTheXdgRulesWithHomeFallbacks) {
  Env home_only({{"HOME", "/home/u"}});
  Env xdg({{"HOME", "/home/u"}, {"XDG_STATE_HOME", "/s"}, {"XDG_DATA_HOME", "/d"}});
  // A relative or empty XDG value is ignored, and the default under HOME is used instead.
  Env relative_xdg({{"HOME", "/home/u"}, {"XDG_STATE_HOME", "rel"}, {"XDG_DATA_HOME", ""}});

  EXPECT_EQ(*log_dir(home_only, "a.installer"), "/home/u/.local/state/a.installer");
  EXPECT_EQ(*log_dir(xdg, "a.installer"), "/s/a.installer");
  EXPECT_EQ(*log_dir(relative_xdg, "a.installer"), "/home/u/.local/state/a.installer");
  EXPECT_EQ(*app_data_dir(home_only), "/home/u/.local/share");
  EXPECT_EQ(*app_data_dir(xdg), "/d");
  EXPECT_EQ(*app_data_dir(relative_xdg), "/home/u/.local/share");
  // This folder comes from HOME even when XDG variables are set.
  EXPECT_EQ(*applications_dir(xdg), "/home/u/Applications");
}

TEST(Folders, LogFileIsNamedAfterTheProduct) {
  Env env({{"HOME", "/home/u"}});
  // The identifier names the folder and the product name names the file; each gets its own
  // installer suffix.
  EXPECT_EQ(*platform::log_file_path(env, "com.tessel.demo", "Tessel Demo"),
            "/home/u/.local/state/com.tessel.demo.installer/Tessel Demo Installer.log");
}

}  // namespace
}  // namespace tessel::platform
