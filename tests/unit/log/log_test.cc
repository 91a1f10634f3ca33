/*
 * Checks the log that start() opens, the level functions write to and stop() closes. These are
 * free functions working on state shared by the whole process, so tests stop the log before
 * starting it again and the fixture stops it at the end. Most checks read the file back from a
 * temporary folder, some after stop() and some while the log is still open.
 */
#include "log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tessel::log {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The newline that ends the last record adds no empty entry, so the size equals the number of
// records.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LogFacility : public ::testing::Test {
 protected:
  // Keeps a running log from reaching into the next test. It also runs after a test that stopped
  // the log itself or whose start failed, so stop() must accept having nothing to stop.
  void TearDown() override { stop(); }
  Result<void> start_at(Level level = Level::info) {
    return start({.file = file_, .min_level = level, .to_stdout = false});
  }
  TempDir dir_;
  // Built from dir_, which must therefore be declared first. Tests that need the parent folders
  // beforehand create them themselves; otherwise start() has to.
  std::filesystem::path file_ =
      dir_.path() / "state" / "com.example.app.installer" / "App Installer.log";
};

TEST_F(LogFacility, CreatesMissingFoldersAndAppends) {
  ASSERT_TRUE(start_at());
  info(kMain, "first {}", 1);
  stop();
  ASSERT_TRUE(start_at());
  info(kMain, "second");
  auto lines = lines_of(read_file(file_));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[INFO\]\[tessel\] first 1)")))
      << lines[0];
  EXPECT_THAT(lines[1], ::testing::EndsWith("[INFO][tessel] second"));
}

TEST_F(LogFacility, OnlyItsOwnerMayReadTheFileNewOrFound) {
  // With mask 022 a file created with mode 0666 would end up as 0644, so the owner-only mode has
  // to come from start() itself. The mask is restored before the ASSERT, which would leave the
  // test early.
  auto earlier_mask = ::umask(022);
  auto started = start_at();
  ::umask(earlier_mask);
  ASSERT_TRUE(started);
  stop();
  EXPECT_EQ(std::filesystem::status(file_).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Widens the existing file so that the second start has something to narrow.
  std::filesystem::permissions(file_, std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  ASSERT_TRUE(start_at());
  EXPECT_EQ(std::filesystem::status(file_).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(LogFacility, DeletesOnlyFilesOverTheLimitAtStart) {
  struct Case {
    std::size_t size;
    bool kept;
  };
  // The limit is inclusive: 40000 bytes stay and gain the new record, 40001 are deleted.
  for (auto [size, kept] : {Case{40000, true}, Case{40001, false}}) {
    write_file(file_, std::string(size, 'x'));
    ASSERT_TRUE(start_at());
    info(kMain, "new");
    stop();
    auto text = read_file(file_);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // old content still leads the file.
    EXPECT_EQ(text.rfind(std::string(size, 'x'), 0) == 0, kept) << size;
    EXPECT_EQ(text.size() > size, kept) << size;
    EXPECT_THAT(text, ::testing::EndsWith("[INFO][tessel] new\n"));
  }
}

// A link planted at the log file's name is not written through: the link is replaced by the
// log file itself, so that neither the records nor the error report, which sends the file at
// that name, reach what the link points at.
TEST_F(LogFacility, ReplacesALinkAtTheFileNameAndLeavesItsTargetAlone) {
  struct Case {
    std::string name;
    bool target_exists;
  };
  for (const auto& c : {Case{"to a file", true}, Case{"dangling", false}}) {
    auto target = dir_.path() / ("outside " + c.name);
    if (c.target_exists) write_file(target, "the user's own file\n");
    std::filesystem::create_directories(file_.parent_path());
    // The second round finds the log file of the first here, and create_symlink fails on a name
    // that is taken.
    std::filesystem::remove(file_);
    std::filesystem::create_symlink(target, file_);

    ASSERT_TRUE(start_at()) << c.name;
    info(kMain, "a record");
    stop();

    EXPECT_FALSE(std::filesystem::is_symlink(file_)) << c.name;
    EXPECT_THAT(read_file(file_), ::testing::EndsWith("[INFO][tessel] a record\n")) << c.name;
    if (c.target_exists) {
      EXPECT_EQ(read_file(target), "the user's own file\n") << c.name;
    } else {
      // Opening a dangling link with creation allowed would create its target, so a missing target
      // shows the link was not followed.
      EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
    }
  }
}

// Whatever else holds the name fails the start at once: a FIFO without a reader would otherwise
// hold it until one came.
TEST_F(LogFacility, FailsAtOnceWhenTheNameHoldsNoFile) {
  std::filesystem::create_directories(file_.parent_path());
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  auto started = start_at();
  ASSERT_FALSE(started);
  EXPECT_THAT(started.message(), ::testing::HasSubstr("failed to open log file"));
  std::filesystem::remove(file_);
  std::filesystem::create_directory(file_);
  EXPECT_FALSE(start_at());
}

TEST_F(LogFacility, DropsRecordsBelowTheMinimumLevel) {
  ASSERT_TRUE(start_at(Level::info));
  debug(kMain, "hidden debug");
  trace(kParser, "hidden trace");
  warn(kParser, "shown warn");
  error("hyper::client", "shown error");
  stop();
  // The second start appends to the same file with a lower threshold: debug now passes, trace is
  // still below it.
  ASSERT_TRUE(start_at(Level::debug));
  debug("other::module", "shown debug");
  trace(kMain, "hidden trace");
  auto text = read_file(file_);
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("hidden")));
  EXPECT_THAT(text, ::testing::HasSubstr("[WARN][tessel::parser] shown warn"));
  EXPECT_THAT(text, ::testing::HasSubstr("[ERROR][hyper::client] shown error"));
  EXPECT_THAT(text, ::testing::HasSubstr("[DEBUG][other::module] shown debug"));
}

TEST_F(LogFacility, RecordIsInTheFileWhenTheCallReturns) {
  ASSERT_TRUE(start_at());
  info(kMain, "line one\nline two");
  // Read before stop(), so a record waiting in a buffer for the close would be missed.
  EXPECT_THAT(read_file(file_), ::testing::EndsWith("[INFO][tessel] line one\\nline two\n"));
}

TEST_F(LogFacility, FailsWhenTheFolderCannotBeCreated) {
  write_file(dir_.path() / "blocker", "a file where a folder should be");
  auto started = start({.file = dir_.path() / "blocker" / "sub" / "x.log", .to_stdout = false});
  ASSERT_FALSE(started);
  EXPECT_THAT(started.message(), ::testing::HasSubstr("log folder"));
}

TEST_F(LogFacility, ConcurrentWritersNeverInterleaveWithinALine) {
  ASSERT_TRUE(start_at());
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      // Each thread repeats its own letter to its own length, so thread 2 writes 174 times 'c'. A
      // line mixed from two writers would show a wrong letter or length in the check below.
      std::string payload(100 + t * 37, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) info(kDownload, "w{} {} {}", t, i, payload);
    });
  }
  for (auto& writer : writers) writer.join();
  auto lines = lines_of(read_file(file_));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  const std::regex shape(R"(\[[-\d]+\]\[[:\d]+\]\[INFO\]\[tessel::download\] w(\d) \d+ ([a-h]+))");
  for (const auto& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
    int t = std::stoi(match[1]);
    EXPECT_EQ(match[2].str(), std::string(100 + t * 37, static_cast<char>('a' + t)));
  }
}

TEST_F(LogFacility, DropsRecordsBeforeStart) {
  info(kMain, "nobody hears this");
  ASSERT_TRUE(start_at());
  // The file exists but is empty: start() writes no record of its own and does not replay the
  // earlier one.
  EXPECT_EQ(read_file(file_), "");
}

}  // namespace
}  // namespace tessel::log
