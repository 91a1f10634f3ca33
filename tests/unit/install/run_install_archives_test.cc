// Real products' archives, made at test time by the tools makers use, through a whole
// installation, an update over it, and the feed tool's check: links install with their text as
// archived whatever their order, modes as archived, macOS side files never; an archive that would
// write through one of its own links, leave its folder, lose its executable's run bit or miss
// its role's entry is refused with the earlier product intact.
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "feedtool/feed_command.h"
#include "support/maker_archives.h"
#include "unit/install/run_install_fixture.h"

namespace tessel::install::run_install_tests {
namespace {

using testing::tree_file;
using testing::tree_folder;
using testing::tree_link;
using testing::TreeItem;

// The ordered Info-ZIP variant fixes the sequence of entries, and the two Python variants differ
// in whether Unix modes are kept.
enum class Tool { info_zip, info_zip_ordered, seven_zip, python_stream, python_dos };

// One archive to build and what must come of it. Role and refusal together steer the test: the
// first picks which archive of the feed is replaced, the second whether installing must fail.
struct Layout {
  std::string name;
  Tool tool;
  // "installer" for the application's archive, else a component's role.
  std::string role;
  // The Python tools get this list as it stands, so it can hold entries no real folder could, such
  // as a file below a link.
  std::vector<TreeItem> items;
  // What the refusal says; empty when the archive installs.
  std::string refusal;
  // For Info-ZIP in a given order: the names, in that order.
  std::vector<std::string> order = {};
};

// Lets the test framework print a failing case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const Layout& layout) {
  return out << layout.name;
}

// Lies outside the test's own folders, so a file found here means that an archive wrote through
// its absolute link.
const char* const kOutside = "/tmp/tessel-outside-never-written";

// Info.plist names the executable, whose run bit the installation depends on. Folders come before
// what they hold.
const std::vector<TreeItem> kApplication = {
    tree_folder("Demo.app"),
    tree_folder("Demo.app/Contents"),
    tree_file("Demo.app/Contents/Info.plist",
              "<plist><dict><key>CFBundleExecutable</key><string>Demo</string></dict></plist>"),
    tree_folder("Demo.app/Contents/MacOS"),
    tree_file("Demo.app/Contents/MacOS/Demo", "#!/bin/sh\necho 2.0\n", 0755),
};

// The additions go after the complete application, so it stays valid whatever a case adds.
std::vector<TreeItem> application_with(std::vector<TreeItem> more) {
  auto items = kApplication;
  items.insert(items.end(), more.begin(), more.end());
  return items;
}

// Two links in a row: libfoo.so leads to libfoo.so.1, which leads to the real file. One of them
// therefore points to another link, whichever order the archive uses.
std::vector<TreeItem> library_chain() {
  return {tree_folder("engine"), tree_folder("engine/lib"),
          tree_file("engine/lib/libfoo.so.1.2.3", "library", 0755),
          tree_link("engine/lib/libfoo.so.1", "libfoo.so.1.2.3"),
          tree_link("engine/lib/libfoo.so", "libfoo.so.1")};
}

// Where a link points is not grounds for refusal: /usr/bin/python3 and ../codecs/readme.txt both
// install as plain link text. Writing below a link is, so engine/lib -> ../codecs followed by
// engine/lib/readme.txt fails, as it would otherwise overwrite a file of another component. Lib
// and lib count as one name, as they do on a file system that ignores case. With links first, a
// link is unpacked before its target exists. The last two application cases differ in cause: one
// zip records no modes at all, the other records 0644.
const Layout kLayouts[] = {
    {"framework bundle, Info-ZIP", Tool::info_zip, "installer",
     application_with({
         tree_folder("Demo.app/Contents/Frameworks"),
         tree_folder("Demo.app/Contents/Frameworks/Engine.framework"),
         tree_folder("Demo.app/Contents/Frameworks/Engine.framework/Versions"),
         tree_folder("Demo.app/Contents/Frameworks/Engine.framework/Versions/A"),
         tree_file("Demo.app/Contents/Frameworks/Engine.framework/Versions/A/Engine", "engine",
                   0755),
         tree_folder("Demo.app/Contents/Frameworks/Engine.framework/Versions/A/Resources", 0750),
         tree_file("Demo.app/Contents/Frameworks/Engine.framework/Versions/A/Resources/data",
                   "shared data", 0664),
         tree_link("Demo.app/Contents/Frameworks/Engine.framework/Versions/Current", "A"),
         tree_link("Demo.app/Contents/Frameworks/Engine.framework/Engine",
                   "Versions/Current/Engine"),
         tree_link("Demo.app/Contents/Frameworks/Engine.framework/Resources",
                   "Versions/Current/Resources"),
     }),
     ""},
    {"library chain, links first",
     Tool::info_zip_ordered,
     "engine",
     library_chain(),
     "",
     {"engine/", "engine/lib/", "engine/lib/libfoo.so", "engine/lib/libfoo.so.1",
      "engine/lib/libfoo.so.1.2.3"}},
    {"library chain, links last",
     Tool::info_zip_ordered,
     "engine",
     library_chain(),
     "",
     {"engine/", "engine/lib/", "engine/lib/libfoo.so.1.2.3", "engine/lib/libfoo.so.1",
      "engine/lib/libfoo.so"}},
    {"npm .bin links, 7-Zip",
     Tool::seven_zip,
     "engine",
     {tree_folder("engine"), tree_folder("engine/node_modules"),
      tree_folder("engine/node_modules/semver"), tree_folder("engine/node_modules/semver/bin"),
      tree_file("engine/node_modules/semver/bin/semver.js", "#!/usr/bin/env node\n", 0755),
      tree_folder("engine/node_modules/.bin"),
      tree_link("engine/node_modules/.bin/semver", "../semver/bin/semver.js")},
     ""},
    {"absolute link, python stream",
     Tool::python_stream,
     "engine",
     {tree_folder("engine"), tree_folder("engine/bin"),
      tree_link("engine/bin/python3", "/usr/bin/python3")},
     ""},
    {"link pointing out of its entry, 7-Zip",
     Tool::seven_zip,
     "engine",
     {tree_folder("engine"), tree_link("engine/shared", "../codecs/readme.txt")},
     ""},
    {"written through a relative link",
     Tool::python_stream,
     "engine",
     {tree_folder("engine"), tree_link("engine/lib", "../codecs"),
      tree_file("engine/lib/readme.txt", "overwritten")},
     "the archive's entry \"engine/lib/readme.txt\" would be written through the link "
     "\"engine/lib\""},
    {"written through an absolute link",
     Tool::python_stream,
     "engine",
     {tree_folder("engine"), tree_link("engine/out", kOutside),
      tree_file("engine/out/planted", "planted")},
     "would be written through the link \"engine/out\""},
    {"written through a link of another case",
     Tool::python_stream,
     "engine",
     {tree_folder("engine"), tree_link("engine/Lib", "../codecs"),
      tree_file("engine/lib/readme.txt", "overwritten")},
     "would be written through the link \"engine/Lib\""},
    {"entry leaving its folder",
     Tool::python_stream,
     "engine",
     {tree_folder("engine"), tree_file("engine/../../escaped", "x")},
     "the archive's entry \"engine/../../escaped\" leaves the folder it is unpacked into"},
    {"macOS side files", Tool::python_stream, "installer",
     application_with({tree_folder("__MACOSX"), tree_folder("__MACOSX/Demo.app"),
                       tree_file("__MACOSX/Demo.app/._Contents", "resource fork"),
                       tree_file("Demo.app/Contents/._Info.plist", "resource fork"),
                       tree_file("._Demo.app", "resource fork")}),
     ""},
    {"zip without Unix modes", Tool::python_dos, "installer", kApplication,
     "the application's executable \"Demo.app/Contents/MacOS/Demo\" cannot run: the zip kept no "
     "Unix modes"},
    {"executable without its run bit",
     Tool::info_zip,
     "installer",
     {tree_folder("Demo.app"), tree_folder("Demo.app/Contents"),
      tree_folder("Demo.app/Contents/MacOS"),
      tree_file("Demo.app/Contents/MacOS/Demo", "#!/bin/sh\n", 0644)},
     "it was archived without its run bit"},
    {"role typo",
     Tool::info_zip,
     "engine",
     {tree_folder("engnie"), tree_file("engnie/engine.txt", "engine")},
     "the archive of \"engine\" has no top-level entry \"engine\" (it has [\"engnie\"])"},
};

// The 7-Zip the installer and the feed tool run: the build's, or another one to compare
// (TESSEL_TEST_7Z); archives are always made with the build's.
std::string unpacking_seven_zip() {
  // An empty variable counts as unset, so it cannot turn into an empty program name.
  const char* other = std::getenv("TESSEL_TEST_7Z");
  return other != nullptr && *other != '\0' ? other : TESSEL_SEVEN_ZIP;
}

// Runs each layout through the shared installation fixture, with real unpacking instead of
// prepared results.
class RealArchives : public RunInstall, public ::testing::WithParamInterface<Layout> {
 protected:
  // Set before any installation runs, so that the installer unpacks with the same program as the
  // feed tool's check.
  RealArchives() { seven_zip_.program = unpacking_seven_zip(); }

  // The layout's archive, made by its tool.
  Archive make_archive(const Layout& layout) {
    // The files are laid out in a folder named for the layout, beside the archive and not around
    // it, so the archive cannot end up containing itself.
    auto root = home_ / "maker" / layout.name;
    // The name is the role plus the tool's format, such as engine.7z or installer.zip.
    auto archive =
        home_ / "maker" / (layout.role + (layout.tool == Tool::seven_zip ? ".7z" : ".zip"));
    fs::create_directories(archive.parent_path());
    Result<void> made;
    // Python writes entries straight from the list. The other tools pack a real folder, where a
    // file below a link would already have gone through that link while being laid out.
    if (layout.tool == Tool::python_stream || layout.tool == Tool::python_dos) {
      made = testing::python_zip_stream(archive, layout.items, layout.tool == Tool::python_stream);
    } else {
      testing::lay_out(root, layout.items);
      made = layout.tool == Tool::seven_zip
                 ? testing::seven_zip_links(TESSEL_SEVEN_ZIP, root, archive)
                 : testing::info_zip(root, archive, layout.order);
    }
    // The function returns a value, which rules out a fatal assertion here; a failed tool is
    // reported and the test goes on.
    EXPECT_TRUE(made) << made.message();
    return {archive.filename().string(), read_file(archive)};
  }

  // What the layout should install: its items without the side files, as tree_of shows them.
  static std::map<std::string, std::string> expected_tree(const Layout& layout,
                                                          const std::string& top) {
    // The expectation is built on disk and read back by the same function as the installed
    // product, so both sides are described alike.
    std::vector<TreeItem> kept;
    for (const auto& item : layout.items) {
      // The prefix covers the __MACOSX folder and all below it; the file name check finds ._ files
      // at any depth, such as Demo.app/Contents/._Info.plist.
      bool side = item.path.starts_with("__MACOSX") ||
                  fs::path(item.path).filename().string().starts_with("._");
      if (!side) kept.push_back(item);
    }
    // The folder must outlive the reading below, as it goes away with this object.
    testing::TempDir scratch;
    testing::lay_out(scratch.path(), kept);
    return testing::tree_of(scratch.path() / top);
  }

  // Puts the layout's archive in its role's place and fills the rest with the fixture's ordinary
  // ones. Either way three components and one application are published, which is where the four
  // archives in the check's summary come from. The component branch stands in for engine, since
  // codecs and node_modules are already listed.
  void publish_layout(TestServer& server, const Archive& archive, const std::string& role) {
    if (role == "installer") {
      publish(server, {{"engine", engine_}, {"codecs", codecs_}, {"node_modules", node_modules_}},
              archive, {0, 0, 0});
    } else {
      publish(server, {{role, archive}, {"codecs", codecs_}, {"node_modules", node_modules_}}, app_,
              {0, 0, 0});
    }
  }

  std::string feed_tool_check(const std::string& url) {
    std::ostringstream out, err;
    feedtool::run_feed_tool({"tessel-feed", "check", url}, out, err,
                            {.seven_zip = unpacking_seven_zip(),
                             .make_client = testing::test_client_factory(),
                             .product_name = "Demo"});
    // Results and errors are joined, so a caller can look for a message without knowing which
    // stream it went to.
    return out.str() + err.str();
  }
};

TEST_P(RealArchives, InstallAndUpdateAsBuiltOrAreRefusedWithTheProductIntact) {
  const auto& layout = GetParam();
  // An earlier product must be in place first: its snapshot is what a refused archive is measured
  // against.
  auto earlier = install_earlier();
  auto archive = make_archive(layout);
  TestServer server;
  publish_layout(server, archive, layout.role);
  auto feed_url = server.url("/app/latest-mac.yml");
  // The application and a component land in different places, and top names the matching entry
  // inside the archive.
  const auto placed = layout.role == "installer" ? app() : components() / layout.role;
  const auto top = layout.role == "installer" ? "Demo.app" : layout.role;

  // The feed tool judges the same address as the installer, so the two can be held to the same
  // verdict and the same wording.
  auto check = feed_tool_check(feed_url);
  auto first = install(feed_url);

  if (!layout.refusal.empty()) {
    ASSERT_FALSE(first);
    // A part of the message is enough, as some layouts give just the words that tell their refusal
    // from others.
    EXPECT_THAT(first.message(), HasSubstr(layout.refusal));
    EXPECT_EQ(installation(), earlier) << "the earlier product is intact";
    EXPECT_FALSE(fs::exists(kOutside));
    EXPECT_THAT(check, HasSubstr("FAIL " + layout.role));
    EXPECT_THAT(check, HasSubstr(layout.refusal));
    // Nothing was installed, so there is no tree to compare and nothing to update.
    return;
  }
  ASSERT_TRUE(first) << first.message();
  auto expected = expected_tree(layout, top);
  // Compares the whole tree, so an extra file, such as a side file that slipped through, fails as
  // much as a missing one.
  EXPECT_EQ(testing::tree_of(placed), expected);
  EXPECT_THAT(check, HasSubstr("ok   " + layout.role)) << check;
  EXPECT_THAT(check, HasSubstr("ok: 4 of 4 archives ok")) << check;
  // Side files must not turn up as a component of their own either.
  EXPECT_FALSE(fs::exists(components() / "__MACOSX"));

  // An update over it, as the next release would be installed.
  auto second = install(feed_url);
  // The same feed now meets its own links and folders already in place, and must end with an
  // identical tree, nothing lost or left over.
  ASSERT_TRUE(second) << second.message();
  EXPECT_EQ(testing::tree_of(placed), expected);
}

INSTANTIATE_TEST_SUITE_P(Makers, RealArchives, ::testing::ValuesIn(kLayouts),
                         [](const auto& case_info) {
                           std::string name;
                           // Test names may hold just letters, digits and underscores, so "npm
                           // .bin links, 7-Zip" becomes npm__bin_links__7_Zip. Layout names must
                           // still differ after this replacement.
                           for (char c : case_info.param.name) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can have.
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tessel::install::run_install_tests
