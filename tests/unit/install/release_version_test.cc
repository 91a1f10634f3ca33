/*
 * Checks how release versions are ordered and how an installed application's version is read from
 * its property list, where the short version wins over the bundle version.
 */
#include "install/release_version.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tessel::install {
namespace {

TEST(ReleaseVersion, OlderByEachPartInTurn) {
  struct Case {
    const char* version;
    const char* other;
    bool older;
  };
  // Parts compare as numbers, so 2.9 is older than 2.10. A suffix ranks below the plain release:
  // 1.0-beta, then 1.0-rc, then 1.0.
  const Case cases[] = {
      {"2.0.0", "3.0.0", true},  {"3.0.0", "2.0.0", false},    {"2.9", "2.10", true},
      {"2.10", "2.9", false},    {"2.0", "2", false},          {"2", "2.0.1", true},
      {"1.0.0", "1.0.0", false}, {"1.0-beta", "1.0-rc", true}, {"1.0-beta", "1.0", true},
      {"1.0", "1.0-rc", false},  {"10.1", "9.9.9", false},     {"", "1.0", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_older_version(c.version, c.other), c.older) << c.version << " / " << c.other;
  }
}

TEST(ReleaseVersion, TheInstalledApplicationsVersionComesFromItsInfoPlist) {
  testing::TempDir dir;
  auto app = dir / "Demo.app";
  // An application that is not there has no version, rather than an empty one.
  EXPECT_EQ(installed_version(app), std::nullopt);
  testing::write_file(app / "Contents/Info.plist",
                      "<plist><dict><key>CFBundleVersion</key><string>412</string>"
                      "<key>CFBundleShortVersionString</key><string>2.1.0</string></dict></plist>");
  EXPECT_EQ(installed_version(app), "2.1.0");
  // Without the short version, the bundle version is used.
  testing::write_file(app / "Contents/Info.plist",
                      "<plist><dict><key>CFBundleVersion</key><string>412</string></dict></plist>");
  EXPECT_EQ(installed_version(app), "412");
}

}  // namespace
}  // namespace tessel::install
