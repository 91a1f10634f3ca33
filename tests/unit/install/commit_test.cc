/*
 * Runs commit_installation on real files in a temporary folder and checks what is on disk after a
 * commit that succeeds and after one that fails. A CommitPlan names the swaps, the application's
 * own swap and the commit record, while the EntryMoves given with it decide how entries are moved.
 * The tests replace those moves with functions that return an error, to stand for a file system
 * that cannot do them. One test builds its plan by hand to make staging look like another mount.
 * The others share the plan of the Swaps fixture and run it once for each Way, clearing the
 * temporary folder after each round so that the next starts from the same files.
 */
#include "install/commit.h"

#include <gtest/gtest.h>

#include <set>

#include "install/app_data.h"
#include "install/commit_record.h"
#include "support/temp_dir.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A set makes the comparison independent of the order in which a folder is read. Comparing whole
// sets also catches leftovers that no test would think to name.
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
  // The trailing slash limits the match to what lies inside the folder: a sibling whose name
  // merely starts with `staging` is not taken for part of it.
  auto on_staging = [&staging](const fs::path& path) {
    return path.string().starts_with(staging.string() + "/");
  };
  // Wraps a real move so that it fails with cross_device_link when exactly one of its two paths is
  // in staging. From `staging/engine` to `product/engine` it fails, while a move within `product`
  // goes through. The inner function captures by value because it outlives this call.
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
  // The asides of the first two swaps lie in staging, so setting the old entries aside there would
  // cross the mount as well. The application's aside is already beside its target.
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

  // Rename and exchange are both wrapped. If one were left real, it would succeed here, since the
  // folders share one file system, and nothing would be staged beside the targets.
  auto committed = commit_installation(
      plan, {.privileged = programs,
             .children = children,
             .moves = {.rename = across(system.rename), .exchange = across(system.exchange)},
             .at_point = [&points](std::string_view point) { points.emplace_back(point); }});

  ASSERT_TRUE(committed) << committed.message();
  EXPECT_EQ(read_file(product / "engine/v.txt"), "new engine");
  EXPECT_EQ(read_file(product / "componments.json"), "new records");
  EXPECT_EQ(read_file(apps / "Demo.app/v.txt"), "new app");
  // Neither the commit record nor anything staged or set aside next to the targets may remain.
  EXPECT_EQ(names_in(product), (std::set<std::string>{"engine", "componments.json"}));
  EXPECT_EQ(names_in(apps), std::set<std::string>{"Demo.app"});
  // Staging is listed as scratch in the plan, so the commit itself removes it.
  EXPECT_FALSE(fs::exists(staging));
  // The two swaps and the application make three numbered points, and the last point follows once
  // they are done.
  EXPECT_EQ(points, (std::vector<std::string>{"swap 1", "swap 2", "swap 3", "swapped"}));
}

// Both ways to swap: in one step, and in two renames where the file system cannot exchange.
struct Way {
  std::string name;
  EntryMoves moves;
};

std::vector<Way> ways() {
  auto two_renames = EntryMoves::of_system();
  // Only the exchange is replaced and renames stay real. Linux reports invalid_argument when a
  // file system does not support exchanging, and the commit has to take that as a reason to use
  // two renames, not as a failure.
  two_renames.exchange = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::invalid_argument);
  };
  return {{"exchange", EntryMoves::of_system()}, {"two renames", two_renames}};
}

class Swaps : public ::testing::Test {
 protected:
  // Installed: a file, a folder, an entry that is to go and the application; staged: their
  // successors and a new entry.
  CommitPlan plan() {
    write_file(installed_ / "file", "old file");
    // The installed and the staged folder hold files of different names, so a merge would leave
    // `inside` behind and show up in the checks.
    write_file(installed_ / "folder/inside", "old folder");
    write_file(installed_ / "going", "old going");
    write_file(dir_ / "Demo.app/v", "old app");
    write_file(staged_ / "file", "new file");
    write_file(staged_ / "folder/other", "new folder");
    write_file(staged_ / "added", "new added");
    write_file(staged_ / "Demo.app/v", "new app");
    // The aside folder has to exist before the commit: entries are renamed into it, and names_in
    // throws on a folder that is missing.
    fs::create_directories(aside_);
    CommitPlan plan{.record = dir_.path() / kCommitRecordName,
                    .app = {.staged = staged_ / "Demo.app",
                            .target = dir_ / "Demo.app",
                            .aside = aside_ / "Demo.app"}};
    // `file` and `folder` exist on both sides. `added` has no installed counterpart, so there is
    // nothing to set aside for it.
    for (const char* name : {"file", "folder", "added"}) {
      plan.swaps.push_back(
          {.staged = staged_ / name, .target = installed_ / name, .aside = aside_ / name});
    }
    // A swap without a staged path removes its target.
    plan.swaps.push_back({.target = installed_ / "going", .aside = aside_ / "going"});
    return plan;
  }
  Result<void> commit(const CommitPlan& plan, const Way& way) {
    return commit_installation(
        plan, {.privileged = programs_, .children = children_, .moves = way.moves});
  }

  // dir_ has to be declared first, because the paths below are initialized from it in the order of
  // declaration.
  TempDir dir_;
  fs::path installed_ = dir_ / "installed";
  fs::path staged_ = dir_ / "staged";
  fs::path aside_ = dir_ / "aside";
  platform::PrivilegedPrograms programs_;
  platform::ChildProcesses children_;
};

TEST_F(Swaps, EveryEntryIsReplacedAndEveryReplacedOneGoes) {
  for (const auto& way : ways()) {
    auto committed = commit(plan(), way);

    ASSERT_TRUE(committed) << way.name << ": " << committed.message();
    EXPECT_EQ(read_file(installed_ / "file"), "new file") << way.name;
    EXPECT_EQ(read_file(installed_ / "folder/other"), "new folder") << way.name;
    EXPECT_FALSE(fs::exists(installed_ / "folder/inside")) << way.name;
    EXPECT_EQ(read_file(installed_ / "added"), "new added") << way.name;
    EXPECT_FALSE(fs::exists(installed_ / "going")) << way.name;
    EXPECT_EQ(read_file(dir_ / "Demo.app/v"), "new app") << way.name;
    EXPECT_EQ(names_in(installed_), (std::set<std::string>{"file", "folder", "added"}));
    // With two renames the old entries pass through this folder, so its being empty shows that
    // they were removed after the swaps.
    EXPECT_TRUE(names_in(aside_).empty()) << way.name;
    EXPECT_FALSE(fs::exists(dir_.path() / kCommitRecordName)) << way.name;
    fs::remove_all(dir_.path());
  }
}

TEST_F(Swaps, AFailingSwapPutsEveryEntryBack) {
  for (const auto& way : ways()) {
    // The good plan is built first and then extended, so that there are finished swaps to undo.
    auto failing = plan();
    write_file(staged_ / "last", "new last");
    // Its folder is missing, so this last swap fails after all the others were done.
    failing.swaps.push_back({.staged = staged_ / "last",
                             .target = installed_ / "missing/last",
                             .aside = aside_ / "last"});

    auto committed = commit(failing, way);

    ASSERT_FALSE(committed) << way.name;
    // The message names the target of the swap that failed, followed by the system's reason.
    EXPECT_EQ(committed.message(), "cannot replace " + (installed_ / "missing/last").string() +
                                       ": No such file or directory");
    EXPECT_EQ(read_file(installed_ / "file"), "old file") << way.name;
    EXPECT_EQ(read_file(installed_ / "folder/inside"), "old folder") << way.name;
    EXPECT_EQ(read_file(installed_ / "going"), "old going") << way.name;
    // Undoing the swap of a new entry means taking it away again, as there is no older one to put
    // back.
    EXPECT_FALSE(fs::exists(installed_ / "added")) << way.name;
    EXPECT_EQ(read_file(dir_ / "Demo.app/v"), "old app") << way.name;
    // What was staged goes with the failed commit: the next run stages afresh.
    for (const char* name : {"file", "folder", "added", "Demo.app"}) {
      EXPECT_FALSE(fs::exists(staged_ / name)) << way.name << " " << name;
    }
    // With everything put back, no record of an unfinished commit may stay.
    EXPECT_FALSE(fs::exists(dir_.path() / kCommitRecordName)) << way.name;
    fs::remove_all(dir_.path());
  }
}

}  // namespace
}  // namespace tessel::install
