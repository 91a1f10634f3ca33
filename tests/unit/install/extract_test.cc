/*
 * Unpacks archives through a real 7-Zip, and through small shell scripts in its place where a run
 * has to hang or die, then checks files, error messages and log lines. extract_with_progress
 * checks the signature before it runs 7-Zip, extract_7z_with_progress is called directly where the
 * run itself is the subject, and extract_installer_archive logs under another name and adds a
 * final error line. The later tests turn to names: those that 7-Zip's command line could misread,
 * and entries that point outside the destination.
 */
#include "install/extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/archives.h"
#include "support/log_capture.h"
#include "support/stop_later.h"
#include "support/temp_dir.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class Extraction : public ::testing::Test {
 protected:
  // A 7z archive holding `lib/a.txt` and `lib/sub/b.txt`.
  fs::path make_7z(const std::string& name) {
    write_file(dir_ / "src" / "lib" / "a.txt", "new a");
    write_file(dir_ / "src" / "lib" / "sub" / "b.txt", "new b");
    auto archive = dir_ / name;
    // Stored relative to `src`, so the entries begin with `lib/`, just as in the zip made below.
    auto made = testing::add_to_7z(TESSEL_SEVEN_ZIP, archive, dir_ / "src", {"lib"});
    EXPECT_TRUE(made && made->exit_code == 0);
    return archive;
  }
  // Holds the same two files as make_7z, so that one set of checks serves both formats.
  fs::path make_zip(const std::string& name) {
    auto archive = dir_ / name;
    write_file(archive, testing::zip_archive({{.name = "lib/a.txt", .data = "new a"},
                                              {.name = "lib/sub/b.txt", .data = "new b"}}));
    return archive;
  }
  fs::path make_file(const std::string& name, const std::string& content) {
    write_file(dir_ / name, content);
    return dir_ / name;
  }

  TempDir dir_;
  platform::ChildProcesses children_;
  // Declared after children_, which it uses.
  SevenZip seven_zip_{.program = fs::path(TESSEL_SEVEN_ZIP), .children = children_};
};

// A 7-Zip that would run for long (here a stand-in that only sleeps) ends once the installation
// is stopped.
TEST_F(Extraction, AStopEndsTheRunAtOnce) {
  // `exec` turns the shell into the sleep, so a signal sent to the process reaches what is really
  // running and no sleeping child is left behind.
  auto program = make_file("slow-7z", "#!/bin/sh\nexec sleep 30\n");
  // A file just written is not executable, and starting it would fail before there is anything to
  // stop.
  fs::permissions(program, fs::perms::owner_all);
  testing::StopLater stop;
  SevenZip slow{.program = program, .children = children_, .stop = stop.token()};
  auto extracted = extract_7z_with_progress(slow, make_7z("lib.7z"), dir_ / "out");
  // Measured from the request and not from the start of the run. Waiting for the sleep to finish
  // would take close to 30 seconds.
  EXPECT_LT(stop.since_request(), testing::kStopArrives);
  ASSERT_FALSE(extracted);
  // Signal 9 is SIGKILL, which a program cannot catch or delay.
  EXPECT_EQ(extracted.message(), "exec 7z error, ended by signal 9");
}

TEST_F(Extraction, Unpacks7zAndZipArchivesOverwritingExistingFiles) {
  for (const auto& archive : {make_7z("lib.7z"), make_zip("lib.zip")}) {
    // The space in the path shows that it reaches 7-Zip as one argument. The extension gives each
    // archive a folder of its own.
    auto destination = dir_ / "out dir" / archive.extension().string();
    // The old content is longer on purpose: a write that did not cut the file would leave its end
    // behind the new text.
    write_file(destination / "lib" / "a.txt", "old a, longer than the new one");

    auto extracted = extract_with_progress(seven_zip_, archive, destination);

    ASSERT_TRUE(extracted) << archive << ": " << extracted.message();
    EXPECT_EQ(read_file(destination / "lib" / "a.txt"), "new a") << archive;
    EXPECT_EQ(read_file(destination / "lib" / "sub" / "b.txt"), "new b") << archive;
    // Extracting leaves the archive alone. Deleting it is a step of its own for the caller.
    EXPECT_TRUE(fs::exists(archive));
  }
}

TEST_F(Extraction, ChecksTheSignatureBeforeRunning7Zip) {
  struct Case {
    std::string name;
    std::string content;
    std::string error;
  };
  // `empty` and `short` end before a whole signature can be read, which is a different error from
  // a full signature that is unknown. The gzip bytes contain zeros and so need their length.
  const Case cases[] = {
      {"empty", "", "failed to fill whole buffer"},
      {"short", "7z\xBC", "failed to fill whole buffer"},
      {"gzip", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00", 8), "Unknown file format."},
      {"text", "hello world", "Unknown file format."},
  };
  // Without a 7-Zip program any run would fail differently, so these errors prove none started.
  SevenZip none{.program = std::nullopt, .children = children_};
  for (const auto& c : cases) {
    auto extracted = extract_with_progress(none, make_file(c.name, c.content), dir_ / "out");
    ASSERT_FALSE(extracted) << c.name;
    EXPECT_EQ(extracted.message(), c.error) << c.name;
  }
  // A file that does not exist fails with the system's own message when it is opened.
  EXPECT_EQ(extract_with_progress(none, dir_ / "missing.7z", dir_ / "out").message(),
            "No such file or directory");
  // A good zip passes the signature check and only then meets the lack of a program, which
  // confirms the order of the two.
  EXPECT_EQ(extract_with_progress(none, make_zip("lib.zip"), dir_ / "out").message(),
            "failed to create `7z` binary command");
  // None of these failures may create the destination.
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

TEST_F(Extraction, AnArchiveThat7ZipRejectsFailsWithItsExitCode) {
  testing::LogCapture log;
  // The first six bytes are the 7z signature, so the check passes and it is 7-Zip that finds the
  // rest unreadable.
  auto archive = make_file("broken.7z", "7z\xBC\xAF\x27\x1C and then nothing that 7-Zip can read");

  auto extracted = extract_with_progress(seven_zip_, archive, dir_ / "out");

  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.message(), "exec 7z error, error code Some(2)");
  EXPECT_THAT(log.lines(), Contains("[INFO][tessel::util] command exit status Some(2)"));
}

TEST_F(Extraction, A7ZipThatCannotStartGivesExecError) {
  testing::LogCapture log;
  // A path where no program lies, unlike the unset program above: here the start is attempted and
  // fails.
  SevenZip missing{.program = dir_ / "no-7z", .children = children_};
  auto extracted = extract_7z_with_progress(missing, make_zip("lib.zip"), dir_ / "out");
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.message(), "exec 7z error");
  // The returned error stays general, and the reason the system gave is found only in the log.
  EXPECT_THAT(log.lines(), Contains("[INFO][tessel::util] No such file or directory"));
}

TEST_F(Extraction, InstallerArchiveGoesIntoTheApplicationsFolder) {
  testing::LogCapture log;
  auto archive = make_zip("app.zip");
  // Not created beforehand, so extraction has to make the folder.
  auto applications = dir_ / "Applications";

  auto extracted = extract_installer_archive(seven_zip_, archive, applications);

  ASSERT_TRUE(extracted) << extracted.message();
  EXPECT_EQ(read_file(applications / "lib" / "a.txt"), "new a");
  auto lines = log.lines();
  // `-y` answers questions with yes, `-spd` turns off wildcard matching, and `--` ends the
  // switches so that what follows is taken as a name.
  EXPECT_THAT(lines, Contains("[INFO][tessel] run installer: [\"x\", \"-y\", \"-spd\", \"--\", \"" +
                              archive.string() + "\"] in \"" + applications.string() + "\""));
  EXPECT_THAT(lines, Contains("[INFO][tessel] command exit status Some(0)"));
}

TEST_F(Extraction, ARejectedInstallerArchiveFailsTheRun) {
  testing::LogCapture log;
  // Starts with a zip's signature and so gets as far as 7-Zip, which then rejects it.
  auto archive = make_file("app.zip", "PK\x03\x04 but no zip after all");

  auto extracted = extract_installer_archive(seven_zip_, archive, dir_ / "Applications");

  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.message(), "exec 7z error, error code Some(2)");
  auto lines = log.lines();
  EXPECT_THAT(lines, Contains("[INFO][tessel] command exit status Some(2)"));
  EXPECT_THAT(lines, Contains(::testing::StartsWith("[INFO][tessel] 7z output: ")));
  // The error line comes after the status and the output, so the log ends with the outcome.
  EXPECT_EQ(lines.back(), "[ERROR][tessel] Failed to run installer");
}

TEST_F(Extraction, A7ZipEndedBySignalFailsAndItsErrorOutputIsLogged) {
  // Writes twelve lines of error output, then ends as a killed 7-Zip would.
  auto program = make_file("fake-7z", R"(#!/bin/sh
for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo "line $i" >&2; done
kill -KILL $$
)");
  // The script has to be executable, or the run would end as one that cannot start.
  fs::permissions(program, fs::perms::owner_all);
  SevenZip killed{.program = program, .children = children_};
  testing::LogCapture log;

  // The same program serves both ways of extracting, since both have to report the signal and log
  // the error output.
  auto component = extract_with_progress(killed, make_zip("lib.zip"), dir_ / "out");
  auto installer = extract_installer_archive(killed, make_zip("app.zip"), dir_ / "Applications");

  ASSERT_FALSE(component);
  EXPECT_EQ(component.message(), "exec 7z error, ended by signal 9");
  ASSERT_FALSE(installer);
  EXPECT_EQ(installer.message(), "exec 7z error, ended by signal 9");
  auto lines = log.lines();
  // A process ended by a signal has no exit code, hence None here and the signal in the message.
  EXPECT_THAT(lines, Contains("[INFO][tessel::util] command exit status None"));
  const std::string tail =
      "7z error output: line 3 | line 4 | line 5 | line 6 | line 7 | line 8 | line 9 | line 10 | "
      "line 11 | line 12";
  EXPECT_THAT(lines, Contains("[INFO][tessel::util] " + tail));
  EXPECT_THAT(lines, Contains("[INFO][tessel] " + tail));
  EXPECT_EQ(lines.back(), "[ERROR][tessel] Failed to run installer");
}

TEST_F(Extraction, NamesAreNeverReadAsWildcardsSwitchesOrListFiles) {
  // Each archive holds one file named after the archive, and goes into a folder of that name; a
  // decoy matches `a*.zip` and `a?.zip` as patterns.
  auto zip_named = [&](const std::string& name) {
    return make_file(name, testing::zip_archive({{.name = "from " + name, .data = name}}));
  };
  // Without a decoy, a pattern would match just the archive it names, and reading it as a wildcard
  // would go unnoticed.
  zip_named("ab.zip");
  // Two wildcards, two names that look like switches, and one that looks like a list file.
  for (std::string name : {"a*.zip", "a?.zip", "-x.zip", "@list.zip", "-ssw.zip"}) {
    auto archive = zip_named(name);
    // Taken as a list file, `@list.zip` would mean the names inside `list.zip`. This one names the
    // decoy, so its content would turn up in the destination.
    if (name.front() == '@') write_file(dir_ / "list.zip", (dir_ / "ab.zip").string());
    auto destination = dir_ / "out" / name;

    auto extracted = extract_with_progress(seven_zip_, archive, destination);

    ASSERT_TRUE(extracted) << name << ": " << extracted.message();
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(destination)) {
      entries.push_back(entry.path().filename().string());
    }
    // The entry carries the name of its archive, so a single matching entry proves that this
    // archive, and no other, was unpacked.
    EXPECT_EQ(entries, std::vector<std::string>{"from " + name}) << name;
  }
}

// Every entry below the destination, and every link there resolving below it too.
void expect_contained(const fs::path& destination) {
  // Resolved first because the temporary folder may itself be reached through a link, and the
  // resolved entries could then not be compared with it.
  auto root = fs::canonical(destination);
  // The iterator does not walk through folder links by default, so a link is itself an entry to
  // check and its target is not searched.
  for (const auto& entry : fs::recursive_directory_iterator(destination)) {
    // The weak form also accepts a path whose last parts do not exist, such as a link that points
    // nowhere.
    auto resolved = fs::weakly_canonical(entry.path());
    // Compares whole path segments. Reaching the end of root means that it is a full prefix: for
    // `/t/deep/dest`, a link resolving to `/t/outside` stops at `deep`, and `/t/deep/dest2` stops
    // at the last segment.
    auto [end, _] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    EXPECT_EQ(end, root.end()) << entry.path() << " resolves to " << resolved;
  }
}

TEST_F(Extraction, EntriesThatTryToLeaveTheDestinationWriteNothingOutsideIt) {
  auto outside = dir_ / "outside";
  fs::create_directories(outside);
  // Each link is followed by an entry below its name, which would be written into `outside` if the
  // link were created and then followed. Mode 0120777 marks an entry as a symbolic link. The
  // relative target climbs two levels, which from `deep/dest` leads to the same folder as the
  // absolute one.
  auto zip = make_file("hostile.zip",
                       testing::zip_archive({
                           {.name = "../escape-up", .data = "x"},
                           {.name = "lib/../../escape-nested", .data = "x"},
                           {.name = (outside / "absolute").string(), .data = "x"},
                           {.name = "relative-link", .data = "../../outside", .mode = 0120777},
                           {.name = "relative-link/through", .data = "x"},
                           {.name = "absolute-link", .data = outside.string(), .mode = 0120777},
                           {.name = "absolute-link/through", .data = "x"},
                       }));
  // The same tricks in 7z form: a link stored with -snl, then a file added below its name, and
  // an absolute path stored with -spf.
  fs::create_directories(dir_ / "links");
  fs::create_symlink("../../outside", dir_ / "links" / "relative-link");
  fs::create_symlink(outside, dir_ / "links" / "absolute-link");
  // Real folders with the names of the links, kept in another tree because one folder cannot hold
  // both.
  write_file(dir_ / "files" / "relative-link" / "through", "x");
  write_file(dir_ / "files" / "absolute-link" / "through", "x");
  write_file(outside / "absolute", "x");
  auto seven = dir_ / "hostile.7z";
  // The links go in first, so they stand in the archive before the files below their names.
  auto links = testing::add_to_7z(TESSEL_SEVEN_ZIP, seven, dir_ / "links",
                                  {"relative-link", "absolute-link"}, {"-snl"});
  auto files = testing::add_to_7z(TESSEL_SEVEN_ZIP, seven, dir_ / "files",
                                  {"relative-link/through", "absolute-link/through"});
  auto absolute = testing::add_to_7z(TESSEL_SEVEN_ZIP, seven, dir_.path(),
                                     {(outside / "absolute").string()}, {"-spf"});
  // If one of these runs failed, the archive would lack some of its entries and the checks below
  // would pass without having tested them.
  ASSERT_TRUE(links && links->exit_code == 0 && files && files->exit_code == 0 && absolute &&
              absolute->exit_code == 0);
  // The file was needed only for storing its absolute path. It has to go so that `outside` is
  // empty before extraction.
  fs::remove(outside / "absolute");

  for (const auto& archive : {zip, seven}) {
    // Two levels below the temporary folder, so that an entry climbing out lands where the checks
    // look: `../escape-up` would become `deep/escape-up`.
    auto destination = dir_ / "deep" / "dest";
    // Whether 7-Zip reports these entries as errors is its own business; only the files count.
    (void)extract_with_progress(seven_zip_, archive, destination);

    EXPECT_TRUE(fs::is_empty(outside)) << archive;
    EXPECT_FALSE(fs::exists(dir_ / "escape-up")) << archive;
    EXPECT_FALSE(fs::exists(dir_ / "deep" / "escape-up")) << archive;
    EXPECT_FALSE(fs::exists(dir_ / "deep" / "escape-nested")) << archive;
    expect_contained(destination);
    // Removes what the first archive left, so that the second is judged by its own files.
    fs::remove_all(dir_ / "deep");
  }
}

}  // namespace
}  // namespace tessel::install
