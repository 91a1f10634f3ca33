/*
 * Tests EntrySwaps alone, without the record, the application and the cleanup that a whole commit
 * adds. The fixture writes installed and staged entries, adds one swap for each and hands the
 * object to the test, which calls commit() and looks at the files. Each test runs with a real
 * exchange and with one that reports an error, and the two differ in where a replaced entry ends
 * up.
 */
#include "install/entry_swaps.h"

#include <gtest/gtest.h>

#include "platform/rename.h"
#include "support/temp_dir.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Both ways to swap: in one step, and in two renames where the file system cannot exchange.
struct Way {
  std::string name;
  EntrySwaps::Exchange exchange;
};

std::vector<Way> ways() {
  // The real exchange swaps two names in one step. The function below refuses each call with
  // invalid_argument, which makes EntrySwaps fall back to renames.
  return {{"exchange", platform::exchange_entries},
          {"two renames", [](const fs::path&, const fs::path&) {
             return std::make_error_code(std::errc::invalid_argument);
           }}};
}

class Swaps : public ::testing::Test {
 protected:
  // Installed: a file, a folder, and an entry that is to go; staged: their successors and a
  // new entry.
  EntrySwaps plan(const Way& way) {
    write_file(installed_ / "file", "old file");
    write_file(installed_ / "folder/inside", "old folder");
    write_file(installed_ / "going", "old going");
    write_file(staged_ / "file", "new file");
    write_file(staged_ / "folder/other", "new folder");
    write_file(staged_ / "added", "new added");
    // Set-aside entries are renamed into this folder, so it has to be there first.
    fs::create_directories(aside_);
    EntrySwaps swaps(way.exchange);
    for (const char* name : {"file", "folder", "added"}) {
      swaps.add({.staged = staged_ / name, .target = installed_ / name, .aside = aside_ / name});
    }
    // Without a staged path there is nothing to put in place, and the target is only moved aside.
    swaps.add({.target = installed_ / "going", .aside = aside_ / "going"});
    return swaps;
  }

  TempDir dir_;
  fs::path installed_ = dir_ / "installed";
  fs::path staged_ = dir_ / "staged";
  fs::path aside_ = dir_ / "aside";
};

TEST_F(Swaps, EveryEntryIsReplacedAndEveryReplacedOneKept) {
  for (const auto& way : ways()) {
    auto swaps = plan(way);

    // commit() swaps but deletes nothing, which is why the old entries can be looked for below.
    ASSERT_TRUE(swaps.commit()) << way.name;

    EXPECT_EQ(read_file(installed_ / "file"), "new file") << way.name;
    EXPECT_EQ(read_file(installed_ / "folder/other"), "new folder") << way.name;
    EXPECT_FALSE(fs::exists(installed_ / "folder/inside")) << way.name;
    EXPECT_EQ(read_file(installed_ / "added"), "new added") << way.name;
    EXPECT_FALSE(fs::exists(installed_ / "going")) << way.name;
    // Where the replaced entries wait until they are removed.
    auto kept = way.name == "exchange" ? staged_ : aside_;
    EXPECT_EQ(read_file(kept / "file"), "old file") << way.name;
    EXPECT_EQ(read_file(kept / "folder/inside"), "old folder") << way.name;
    // A removal has no partner to exchange with, so this entry goes aside either way.
    EXPECT_EQ(read_file(aside_ / "going"), "old going") << way.name;
    fs::remove_all(dir_.path());
  }
}

TEST_F(Swaps, AFailingSwapPutsEveryEntryBack) {
  for (const auto& way : ways()) {
    auto swaps = plan(way);
    write_file(staged_ / "last", "new last");
    // Its folder is missing, so this last swap fails after all the others were done.
    swaps.add({.staged = staged_ / "last",
               .target = installed_ / "missing/last",
               .aside = aside_ / "last"});

    auto committed = swaps.commit();

    ASSERT_FALSE(committed) << way.name;
    EXPECT_EQ(committed.message(), "cannot replace " + (installed_ / "missing/last").string() +
                                       ": No such file or directory");
    // failure() keeps the error code itself, so a caller can tell causes apart without reading the
    // message.
    EXPECT_EQ(swaps.failure(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_file(installed_ / "file"), "old file") << way.name;
    EXPECT_EQ(read_file(installed_ / "folder/inside"), "old folder") << way.name;
    EXPECT_EQ(read_file(installed_ / "going"), "old going") << way.name;
    EXPECT_FALSE(fs::exists(installed_ / "added")) << way.name;
    // The staged entries are back under their own names as well, so undoing restores both sides.
    // It is commit_installation that deletes them after a failure.
    EXPECT_EQ(read_file(staged_ / "file"), "new file") << way.name;
    EXPECT_EQ(read_file(staged_ / "folder/other"), "new folder") << way.name;
    EXPECT_EQ(read_file(staged_ / "added"), "new added") << way.name;
    fs::remove_all(dir_.path());
  }
}

}  // namespace
}  // namespace tessel::install
