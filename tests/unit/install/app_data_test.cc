#include "install/app_data.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;

// A folder found where the installer wants one only the user may write loses the others' write
// bits; what it asks for otherwise, and the other bits, stay as found.
TEST(MakeDirExist, AFolderFoundWritableToOthersLosesTheirWriteBitsOnly) {
  struct Case {
    mode_t wanted;
    fs::perms found;
    fs::perms kept;
  };
  const Case cases[] = {
      {kPrivateFolderMode, fs::perms::all,
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
           fs::perms::others_read | fs::perms::others_exec},
      {kPrivateFolderMode, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec},
      {0777, fs::perms::all, fs::perms::all},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto folder = dir / "product";
    fs::create_directory(folder);
    fs::permissions(folder, c.found);

    auto made = make_dir_exist(folder, c.wanted);

    ASSERT_TRUE(made) << made.message();
    EXPECT_EQ(fs::status(folder).permissions(), c.kept) << static_cast<int>(c.found);
  }
}

}  // namespace
}  // namespace tessel::install
