/*
 * Takes components from archive to installed folder with real archives and a real 7-Zip, and
 * checks the files, the progress events and the log lines. The fixture's install() chains the
 * steps in the order they depend on: stage_in_order unpacks each component into its own staging
 * folder and returns the swaps, commit_installation makes them, and only then are the archives
 * deleted. A failure while staging therefore returns before any installed file is touched and
 * leaves the archives in the cache. The helpers that build archives return a LocalComponent whose
 * size is simply declared, so tests can choose round numbers for the progress.
 */
#include "install/component_staging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/commit.h"
#include "install/records.h"
#include "install/staging.h"
#include "support/archives.h"
#include "support/log_capture.h"
#include "support/state_log.h"
#include "support/temp_dir.h"
#include "util/quoted.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;
using download::LocalComponent;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

class Placement : public ::testing::Test {
 protected:
  // The archive is named after the role, so two components of one test need different roles.
  // `size` is what progress is computed from and need not match the bytes written.
  LocalComponent zip_component(const std::string& role, std::uint64_t size,
                               std::vector<testing::ZipEntry> entries) {
    auto archive = cache_ / (role + ".zip");
    write_file(archive, testing::zip_archive(entries));
    return {.role = role, .version = "1", .md5 = "m", .path = archive.string(), .size = size};
  }
  // A 7z archive of one file `<role>/<file>`.
  LocalComponent seven_zip_component(const std::string& role, std::uint64_t size,
                                     const std::string& file, const std::string& content) {
    // The role appears twice in the path because the first folder is the root handed to 7-Zip and
    // the second is the entry stored. For `engine` the file `src/engine/engine/engine.bin` becomes
    // `engine/engine.bin` in the archive.
    write_file(dir_ / "src" / role / role / file, content);
    auto archive = cache_ / (role + ".7z");
    auto made = testing::add_to_7z(TESSEL_SEVEN_ZIP, archive, dir_ / "src" / role, {role});
    // EXPECT and not ASSERT, as gtest's ASSERT macros return without a value and so do not compile
    // in a function that returns one.
    EXPECT_TRUE(made && made->exit_code == 0);
    return {.role = role, .version = "1", .md5 = "m", .path = archive.string(), .size = size};
  }
  // Writes the content as it stands, for archives that are meant to fail.
  LocalComponent raw_component(const std::string& role, const std::string& content) {
    auto archive = cache_ / (role + ".bin");
    write_file(archive, content);
    return {.role = role, .version = "1", .md5 = "m", .path = archive.string(), .size = 5};
  }
  // As an installation places its components: each archive unpacked into a numbered staging
  // folder beside the component folder, awaited in order, then every swap made by one commit
  // (which always places an application too) and the archives deleted.
  Result<void> install(const std::vector<LocalComponent>& components) {
    return install(components, states_);
  }
  Result<void> install(const std::vector<LocalComponent>& components, testing::StateLog& states) {
    // The component folder is created first so that its parent, where the staging goes, exists
    // too.
    fs::create_directories(folder_);
    // This has to live until the function returns: the commit moves entries out of the staging, so
    // the folder must not go before that.
    Staging staging(folder_.parent_path());
    // The index picks both the component and its numbered staging folder, which keeps entries of
    // the same name in different archives apart until they are merged.
    auto swaps = stage_in_order(
        components, states.sender(),
        [&](std::size_t i) {
          return stage_component(components[i], folder_,
                                 component_staging_folder(staging.components(), i), seven_zip_);
        },
        merged_staging_folder(staging.components()));
    // Returning here means that nothing was swapped and that the archives are kept for another
    // try.
    if (!swaps) return swaps.error();
    write_file(dir_ / "staged.app" / "v", "app");
    platform::PrivilegedPrograms programs;
    // The swaps go into a single commit, so components are replaced together or not at all.
    auto committed = commit_installation({.record = dir_ / "commit.json",
                                          .swaps = std::move(*swaps),
                                          .app = {.staged = dir_ / "staged.app",
                                                  .target = dir_ / "Demo.app",
                                                  .aside = dir_ / "Demo.app.replaced"}},
                                         {.privileged = programs, .children = children_});
    if (!committed) return committed;
    // Deleting comes last. After a failed commit the archives are still needed.
    remove_component_archives(components);
    return {};
  }
  // (role, progress, total_bytes) of every event, all of which must be "Installing" ones.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& payload : states_.payloads()) {
      EXPECT_EQ(payload["state"], "Installing");
      // dump() keeps the JSON form, so a progress of 9.0 and one of null can be told apart in the
      // strings compared.
      out.push_back(payload["role"].get<std::string>() + " " + payload["progress"].dump() + " " +
                    payload["total_bytes"].dump());
    }
    return out;
  }

  // The order of these members matters: cache_ and folder_ are built from dir_, and seven_zip_
  // uses children_.
  TempDir dir_;
  fs::path cache_ = dir_ / "installer-cache";
  // Two levels deep, so that staging beside the component folder lands in `Example`, where the
  // tests can list it without meeting the cache or the sources.
  fs::path folder_ = dir_ / "Example" / "com.example.app";
  testing::StateLog states_;
  platform::ChildProcesses children_;
  install::SevenZip seven_zip_{.program = fs::path(TESSEL_SEVEN_ZIP), .children = children_};
};

TEST_F(Placement, ReplacesEarlierComponentsAndRecordsWhereTheyWent) {
  // What an earlier installation left behind.
  write_file(folder_ / "engine" / "stale.txt", "old");
  write_file(folder_ / "node_modules.asar", "old asar");
  testing::LogCapture log;
  // The sizes add up to 1000, which makes the progress values below easy to follow.
  std::vector<LocalComponent> components = {
      seven_zip_component("engine", 100, "engine.bin", "engine 2"),
      zip_component("node_modules", 300, {{.name = "node_modules.asar_tmp", .data = "new asar"}}),
      zip_component("lib", 600, {{.name = "lib/a.txt", .data = "lib 2"}}),
  };

  auto installed = install(components);

  ASSERT_TRUE(installed) << installed.message();
  // Each event is sent as its component begins and counts the bytes of those before it, scaled to
  // 90: 0, then 100 / 1000 * 90 = 9, then 400 / 1000 * 90 = 36.
  EXPECT_EQ(events(), (std::vector<std::string>{"engine 0.0 1000", "node_modules 9.0 1000",
                                                "lib 36.0 1000"}));
  // The role's own folder is replaced as a whole, so a file that the new archive lacks disappears.
  EXPECT_FALSE(fs::exists(folder_ / "engine" / "stale.txt"));
  EXPECT_EQ(read_file(folder_ / "engine" / "engine.bin"), "engine 2");
  // `node_modules.asar_tmp` is the name inside the archive. It is placed without the suffix, over
  // the earlier file.
  EXPECT_EQ(read_file(folder_ / "node_modules.asar"), "new asar");
  EXPECT_FALSE(fs::exists(folder_ / "node_modules.asar_tmp"));
  EXPECT_EQ(read_file(folder_ / "lib" / "a.txt"), "lib 2");
  EXPECT_TRUE(fs::is_empty(cache_)) << "archives are deleted once extracted";
  EXPECT_THAT(log.lines(),
              ::testing::Contains("[INFO][tessel] Extracting file: " + *components[0].path +
                                  " to \"" + folder_.string() + "\""));

  ASSERT_TRUE(write_components_json(dir_ / "Example" / "componments.json", folder_, components));
  auto record = nlohmann::json::parse(read_file(dir_ / "Example" / "componments.json"));
  EXPECT_EQ(record["engine"]["path"], (folder_ / "engine").string());
  // The record points to the `.asar` file, not to a path made from the role alone.
  EXPECT_EQ(record["node_modules"]["path"], (folder_ / "node_modules.asar").string());
  EXPECT_EQ(record["lib"]["size"], 600);
}

// Entries other than `<role>` land as unpacking them over the folder would: two archives that
// deliver `shared/` both land, later files replacing earlier ones, and what the earlier
// installation left there stays unless replaced. The installed files are never written to.
TEST_F(Placement, EntriesOtherThanTheRoleMergeAsUnpackingWould) {
  write_file(folder_ / "shared" / "old.txt", "earlier");
  write_file(folder_ / "shared" / "both.txt", "earlier both");
  write_file(folder_ / "shared" / "sub" / "keep.txt", "earlier keep");
  write_file(folder_ / "a" / "stale.txt", "earlier a");
  // Another name for an installed file: a write into that file would show here.
  fs::create_hard_link(folder_ / "shared" / "both.txt", dir_ / "both-link");
  // Both archives deliver `shared/both.txt`. The components are taken in order, so the copy from
  // `b` has to win over the one from `a`.
  std::vector<LocalComponent> components = {
      zip_component("a", 10,
                    {{.name = "a/a.txt", .data = "a 2"},
                     {.name = "shared/a.txt", .data = "from a"},
                     {.name = "shared/both.txt", .data = "from a"}}),
      zip_component("b", 10,
                    {{.name = "b/b.txt", .data = "b 2"},
                     {.name = "shared/both.txt", .data = "from b"},
                     {.name = "shared/sub/new.txt", .data = "from b"}}),
  };

  auto installed = install(components);

  ASSERT_TRUE(installed) << installed.message();
  const std::pair<fs::path, std::string> expected[] = {
      {"shared/old.txt", "earlier"},
      {"shared/a.txt", "from a"},
      {"shared/both.txt", "from b"},
      {"shared/sub/keep.txt", "earlier keep"},
      {"shared/sub/new.txt", "from b"},
      {"a/a.txt", "a 2"},
      {"b/b.txt", "b 2"},
  };
  for (const auto& [file, content] : expected)
    EXPECT_EQ(read_file(folder_ / file), content) << file;
  EXPECT_FALSE(fs::exists(folder_ / "a" / "stale.txt")) << "the role's own entry is replaced";
  // The hard link still shows the old content, so the new file took over the name and the old one
  // was not rewritten in place.
  EXPECT_EQ(read_file(dir_ / "both-link"), "earlier both");
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir_ / "Example")) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"com.example.app"}) << "no staging is left";

  // A later failure leaves the merged entry as it was.
  auto before = read_file(folder_ / "shared" / "both.txt");
  // `c` is good and is staged first, but `bad` fails before the commit begins. The merge of `c`
  // must have happened in staging only.
  auto failed = install({zip_component("c", 10, {{.name = "shared/both.txt", .data = "from c"}}),
                         raw_component("bad", "not an archive")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(read_file(folder_ / "shared" / "both.txt"), before);
  EXPECT_EQ(read_file(folder_ / "shared" / "old.txt"), "earlier");
}

// An archive may hold `node_modules` as a plain folder. It is then placed like that of another
// role, and no `.asar` file appears.
TEST_F(Placement, ANodeModulesFolderStaysAsExtracted) {
  auto installed = install(
      {zip_component("node_modules", 0, {{.name = "node_modules/index.js", .data = "js"}})});
  ASSERT_TRUE(installed) << installed.message();
  EXPECT_EQ(read_file(folder_ / "node_modules" / "index.js"), "js");
  EXPECT_FALSE(fs::exists(folder_ / "node_modules.asar"));
  // With a total of 0 the share is 0 / 0, which is not a number and which JSON can only write as
  // null.
  EXPECT_EQ(events(), (std::vector<std::string>{"node_modules null 0"})) << "0 of 0 bytes";
}

TEST_F(Placement, NothingToPlaceSendsNothing) {
  // An empty list still runs the commit, which places the application with no component swaps.
  EXPECT_TRUE(install({}));
  EXPECT_TRUE(states_.payloads().empty());
}

TEST_F(Placement, AComponentThatFailsLeavesEveryComponentAsItWas) {
  struct Case {
    std::string content;
    std::string error;
  };
  // The first content is refused for its signature, before 7-Zip is started. The second begins
  // with the 7z signature and is rejected by 7-Zip itself, so both ways to fail are covered. The
  // length of 4 keeps the zero byte in the first.
  const Case cases[] = {
      {std::string("\x1F\x8B\x08\x00", 4) + "gzip", "Unknown file format."},
      {"7z\xBC\xAF\x27\x1C broken", "exec 7z error, error code Some(2)"},
  };
  for (const auto& c : cases) {
    // What an earlier installation left.
    write_file(folder_ / "first" / "f", "earlier first");
    write_file(folder_ / "bad" / "b", "earlier bad");
    // A log of its own for each round, as the fixture's would carry the events of the first round
    // into the count of the second.
    testing::StateLog states;
    testing::LogCapture log;
    auto bad = raw_component("bad", c.content);
    // The failing component stands in the middle: `first` has been staged by then and `last` has
    // not been begun.
    std::vector<LocalComponent> components = {
        zip_component("first", 10, {{.name = "first/f", .data = "1"}}), bad,
        zip_component("last", 10, {{.name = "last/l", .data = "3"}})};

    auto installed = install(components, states);

    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.message(), c.error);
    // One event for `first` and one for `bad`. None follows for `last`, since staging stops at the
    // failure.
    EXPECT_EQ(states.payloads().size(), 2u);
    EXPECT_EQ(read_file(folder_ / "first" / "f"), "earlier first") << "nothing is placed";
    EXPECT_EQ(read_file(folder_ / "bad" / "b"), "earlier bad");
    EXPECT_FALSE(fs::exists(folder_ / "last"));
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir_ / "Example")) {
      entries.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(entries, std::vector<std::string>{"com.example.app"}) << "no staging is left";
    EXPECT_TRUE(fs::exists(*components[0].path)) << "archives are kept until placed";
    EXPECT_TRUE(fs::exists(*bad.path)) << "a failed archive is kept";
    EXPECT_TRUE(fs::exists(*components[2].path));
    EXPECT_THAT(log.lines(),
                ::testing::Contains("[INFO][tessel] Failed to extract file: " + *bad.path));
    // Clears what was installed so that the next round starts from the files written at its top.
    fs::remove_all(folder_);
  }
}

TEST_F(Placement, ARoleThatIsNotOnePlainNameTouchesNothing) {
  // `../victim`, seen from the component folder, is this folder. It would be replaced if the role
  // were used as a path.
  write_file(dir_ / "Example" / "victim" / "keep", "x");
  // Backslashes are refused on every platform, although on POSIX they are ordinary characters in a
  // name.
  for (std::string role : {"../victim", "..", ".", "", "/tmp", "a/b", R"(..\victim)", R"(a\b)"}) {
    // A good component comes first to show that roles are checked before anything is unpacked:
    // neither its files nor its event may appear. No archive exists at the path of the second, so
    // trying to open it would give another error.
    auto installed = install({zip_component("ok", 1, {{.name = "ok/f", .data = "1"}}),
                              {.role = role, .path = (cache_ / "x.zip").string(), .size = 1}});
    ASSERT_FALSE(installed) << role;
    EXPECT_EQ(installed.message(), "invalid component role: " + util::quoted(role));
  }
  // Spelled out once in full, so that the expected text does not rest on util::quoted alone. It
  // also covers the bad role as the only component.
  EXPECT_EQ(install({{.role = "..", .path = (cache_ / "x.zip").string()}}).message(),
            R"(invalid component role: "..")");
  EXPECT_TRUE(fs::exists(dir_ / "Example" / "victim" / "keep"));
  EXPECT_FALSE(fs::exists(folder_ / "ok"));
  EXPECT_TRUE(states_.payloads().empty());
}

}  // namespace
}  // namespace tessel::install
