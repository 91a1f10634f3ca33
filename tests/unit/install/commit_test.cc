#include "install/commit.h"

#include <gtest/gtest.h>

#include <set>

#include "install/app_data.h"
#include "support/temp_dir.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The staging lies on another mount than the installation: no rename reaches across.
TEST(Commit, SwapsMeetingAnotherMountAreStagedBesideTheirTargetsAndSucceed) {
  TempDir dir;
  const auto product = dir / "product", apps = dir / "apps", staging = dir / "staging";
  write_file(product / "engine/v.txt", "old engine");
  write_file(product / "componments.json", "old records");
  write_file(apps / "Demo.app/v.txt", "old app");
  write_file(staging / "engine/v.txt", "new engine");
  write_file(staging / "componments.json", "new records");
  write_file(staging / "Demo.app/v.txt", "new app");
  auto system = EntryMoves::of_system();
  auto on_staging = [&staging](const fs::path& path) {
    return path.string().starts_with(staging.string() + "/");
  };
  auto across = [on_staging](EntryMoves::Move move) {
    return [on_staging, move](const fs::path& from, const fs::path& to) {
      if (on_staging(from) != on_staging(to)) {
        return std::make_error_code(std::errc::cross_device_link);
      }
      return move(from, to);
    };
  };
  platform::PrivilegedPrograms programs;
  platform::ChildProcesses children;
  std::vector<std::string> points;
  CommitPlan plan{.record = product / kCommitRecordName,
                  .swaps = {{.staged = staging / "engine",
                             .target = product / "engine",
                             .aside = staging / "engine.replaced"},
                            {.staged = staging / "componments.json",
                             .target = product / "componments.json",
                             .aside = staging / "componments.json.replaced"}},
                  .app = {.staged = staging / "Demo.app",
                          .target = apps / "Demo.app",
                          .aside = apps / "Demo.app.replaced"},
                  .scratch = {staging}};

  auto committed = commit_installation(
      plan, {.privileged = programs,
             .children = children,
             .moves = {.rename = across(system.rename), .exchange = across(system.exchange)},
             .at_point = [&points](std::string_view point) { points.emplace_back(point); }});

  ASSERT_TRUE(committed) << committed.message();
  EXPECT_EQ(read_file(product / "engine/v.txt"), "new engine");
  EXPECT_EQ(read_file(product / "componments.json"), "new records");
  EXPECT_EQ(read_file(apps / "Demo.app/v.txt"), "new app");
  EXPECT_EQ(names_in(product), (std::set<std::string>{"engine", "componments.json"}));
  EXPECT_EQ(names_in(apps), std::set<std::string>{"Demo.app"});
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(points, (std::vector<std::string>{"swap 1", "swap 2", "swap 3", "swapped"}));
}

}  // namespace
}  // namespace tessel::install
