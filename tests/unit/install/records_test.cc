/*
 * Checks the files an installation leaves as its record, and the folders they go into. The
 * components file maps each role to its details and installed path; the extra info file is taken
 * as given text. Both are replaced as a whole, and a failed write must leave neither a partial
 * file nor a changed old one. Folder listings taken afterwards show that no temporary file stays
 * behind.
 */
#include "install/records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "install/app_data.h"
#include "support/temp_dir.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;
using download::LocalComponent;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The path is that of the cached archive, which the written record must replace with the installed
// place.
LocalComponent component(std::string role, std::uint64_t size = 10) {
  return {.role = std::move(role),
          .version = "1.2.0",
          .md5 = "00112233445566778899aabbccddeeff",
          .path = "/cache/archive.7z",
          .size = size};
}

std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted to be comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LocalComponentJson, HasFiveMembersInOrderWithAMissingPathAsNull) {
  auto record = component("engine");
  record.path.reset();
  EXPECT_EQ(
      to_json(record).dump(),
      R"({"role":"engine","version":"1.2.0","size":10,"md5":"00112233445566778899aabbccddeeff","path":null})");
}

TEST(WriteComponentsJson, RecordsWhereEachComponentWasInstalled) {
  TempDir dir;
  auto folder = dir / "app";
  // Whether this folder exists decides the path recorded for node_modules.
  fs::create_directories(folder / "node_modules");
  auto file = dir / "componments.json";

  ASSERT_TRUE(write_components_json(file, folder, {component("engine", 31457280)}));
  EXPECT_EQ(
      read_file(file),
      R"({"engine":{"role":"engine","version":"1.2.0","size":31457280,"md5":"00112233445566778899aabbccddeeff","path":")" +
          (folder / "engine").string() + R"("}})");

  // The same role given twice keeps the later entry, so the four components below make three
  // members.
  auto later_engine = component("engine");
  later_engine.version = "2.0";
  // A quote, a backslash, a control character and a non-ASCII letter must survive escaping, both
  // as key and as value.
  auto odd = component("q\"\\\x01é");
  ASSERT_TRUE(write_components_json(
      file, folder, {component("engine"), component("node_modules"), later_engine, odd}));
  auto written = nlohmann::json::parse(read_file(file));
  EXPECT_EQ(written.size(), 3u);
  EXPECT_EQ(written["engine"]["version"], "2.0");
  EXPECT_EQ(written["node_modules"]["path"], (folder / "node_modules").string());
  EXPECT_EQ(written["q\"\\\x01é"]["role"], "q\"\\\x01é");
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"app", "componments.json"}));

  // Without the folder, the same role is recorded as the node_modules.asar file instead.
  fs::remove(folder / "node_modules");
  ASSERT_TRUE(write_components_json(file, folder, {component("node_modules")}));
  written = nlohmann::json::parse(read_file(file));
  EXPECT_EQ(written.size(), 1u) << "nothing of the earlier record survives";
  EXPECT_EQ(written["node_modules"]["path"], (folder / "node_modules.asar").string());

  // No components still rewrites the file, as an empty object, rather than keeping the old record.
  ASSERT_TRUE(write_components_json(file, folder, {}));
  EXPECT_EQ(read_file(file), "{}");
}

TEST(WriteComponentsJson, AFailedWriteLeavesNoFileBehindAndTheOldOneIntact) {
  TempDir dir;
  write_file(dir / "componments.json", "old");

  // The byte 0xFF never occurs in UTF-8, so this role cannot be written as JSON.
  auto not_text =
      write_components_json(dir / "componments.json", dir / "app", {component("bad \xFF role")});
  EXPECT_FALSE(not_text);
  EXPECT_EQ(read_file(dir / "componments.json"), "old");

  // A folder in the file's place: the rename over it fails after the new text was written.
  fs::create_directories(dir / "taken" / "componments.json" / "inside");
  auto taken =
      write_components_json(dir / "taken" / "componments.json", dir / "app", {component("engine")});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.message(), "Is a directory");
  // The text written before the failed rename has been removed again.
  EXPECT_EQ(folder_entries(dir / "taken"), (std::vector<std::string>{"componments.json"}));

  // A missing parent folder is an error here; it is not created.
  EXPECT_EQ(write_components_json(dir / "missing" / "componments.json", dir / "app", {}).message(),
            "No such file or directory");
}

TEST(WriteAppExtraInfo, ReplacesTheWholeFileOnlyInAnExistingProductFolder) {
  TempDir dir;
  EXPECT_FALSE(write_app_extra_info(dir / "Demo", R"({"a":1})"));
  EXPECT_FALSE(fs::exists(dir / "Demo"));

  // The old content is longer than the new, so overwriting it in place would leave a tail.
  write_file(dir / "Demo" / "app-extra-info.json", "a much longer earlier content");
  ASSERT_TRUE(write_app_extra_info(dir / "Demo", R"({"a":1})"));
  EXPECT_EQ(read_file(dir / "Demo" / "app-extra-info.json"), R"({"a":1})");
  EXPECT_EQ(folder_entries(dir / "Demo"), (std::vector<std::string>{"app-extra-info.json"}));
}

TEST(MakeDirExist, CreatesMissingLevelsAndLeavesWhateverExists) {
  TempDir dir;
  auto nested = dir / "a" / "b" / "c";
  auto made = make_dir_exist(nested);
  ASSERT_TRUE(made) << made.message();
  EXPECT_EQ(*made, nested);
  EXPECT_TRUE(fs::is_directory(nested));

  write_file(nested / "kept", "x");
  EXPECT_EQ(*make_dir_exist(nested), nested);
  EXPECT_EQ(read_file(nested / "kept"), "x");

  write_file(dir / "file", "x");
  // An existing plain file also counts as success and is left a file, so success alone does not
  // promise a folder.
  EXPECT_EQ(*make_dir_exist(dir / "file"), dir / "file");
  EXPECT_TRUE(fs::is_regular_file(dir / "file"));

  // A level below a plain file cannot be created, and the system's error text comes back.
  EXPECT_EQ(make_dir_exist(dir / "file" / "below").message(), "Not a directory");
}

}  // namespace
}  // namespace tessel::install
