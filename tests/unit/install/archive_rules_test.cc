// The archive rules decided from 7-Zip's listing alone, the listing's own reading, and the
// reading of an application's Info.plist in both of its forms.
#include "install/archive_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "install/archive_listing.h"
#include "install/info_plist.h"
#include "util/name_fold.h"

namespace tessel::install {
namespace {

using ::testing::HasSubstr;
using Kind = ArchiveEntry::Kind;

// The listing is read as `key = value` lines, with a blank line between entries. The five entries
// differ in their Attributes field, which carries the kind and the permissions together in more
// than one layout.
TEST(ArchiveListing, ReadsPathsKindsModesAndSizes) {
  // As 7-Zip lists an Info-ZIP archive, a zip with MS-DOS attributes and python's default mode.
  auto entries = parse_listing(
      "Path = App.app\nFolder = +\nSize = 0\nAttributes = D drwxr-xr-x\n\n"
      "Path = App.app/Current\nFolder = -\nSize = 1\nAttributes =  lrwxrwxrwx\n\n"
      "Path = App.app/run = now\nFolder = -\nSize = 12\nAttributes = A -rwsr-x--T\n\n"
      "Path = dos.txt\nFolder = -\nSize = 3\nAttributes = A\n\n"
      "Path = python.txt\nSize = 1\nAttributes = V 01800000 0rw-------\n");
  ASSERT_TRUE(entries) << entries.message();
  ASSERT_EQ(entries->size(), 5u);
  const auto& e = *entries;
  EXPECT_EQ(e[0].kind, Kind::folder);
  // `drwxr-xr-x` gives 0755. The leading letter decides the kind and adds nothing to the mode.
  EXPECT_EQ(e[0].mode, 0755u);
  // The `l` in the attributes makes this a link. `Folder = -` alone would leave it looking like a
  // file.
  EXPECT_EQ(e[1].kind, Kind::link);
  EXPECT_EQ(e[1].size, 1u);
  // Only the first ` = ` separates key from value, so a path that contains the separator keeps its
  // tail.
  EXPECT_EQ(e[2].path, "App.app/run = now");
  EXPECT_EQ(e[2].kind, Kind::file);
  // In `rwsr-x--T` the `s` stands for setuid plus execute and the capital `T` for sticky without
  // execute. That gives 04000 and 01000 on top of rwx, r-x and nothing, which is 0750.
  EXPECT_EQ(e[2].mode, 04000u | 01000u | 0750u);
  EXPECT_EQ(e[2].size, 12u);
  // Without a permission string the mode stays unset. That keeps it distinct from a mode of 0,
  // which would deny everything.
  EXPECT_EQ(e[3].mode, std::nullopt);
  // The type letter here is `0` and the entry has no Folder line, yet `rw-------` is still read as
  // 0600.
  EXPECT_EQ(e[4].mode, 0600u);
  // A size that is not a number fails the whole listing instead of yielding an entry with a
  // made-up size.
  EXPECT_FALSE(parse_listing("Path = x\nSize = many\n"));
}

ArchiveEntry file(std::string path) {
  return {.path = std::move(path), .size = 1};
}
// The default size is not zero because a link of size 0 is refused as having no target, which
// would hide the rule a case is meant to show.
ArchiveEntry link(std::string path, std::uint64_t size = 3) {
  return {.path = std::move(path), .kind = Kind::link, .mode = 0777, .size = size};
}

TEST(ArchiveRules, RefuseWhatWouldLeaveTheFolderOrWriteThroughALink) {
  struct Case {
    std::string name;
    std::vector<ArchiveEntry> entries;
    std::string refusal;  // empty: allowed
  };
  // The rules compare paths after dropping `.` and empty segments: `./a/b/c/d` lies below the link
  // `a/b`. Where a link points is not part of an entry, so "link to anywhere" is allowed, and what
  // counts is whether another entry would pass through it. The order of the listing makes no
  // difference, as the case with `lib/x` before `lib` shows.
  const Case cases[] = {
      {"framework links",
       {link("F/Versions/Current"), link("F/Engine"), file("F/Versions/A/E")},
       ""},
      {"link to anywhere", {link("bin/python3", 16), link("up", 9)}, ""},
      {"dot segments", {file("./a/./b"), file("a//c")}, ""},
      {"parent segment", {file("a/../../b")}, "\"a/../../b\" leaves the folder"},
      {"backslash parent", {file("a\\..\\..\\b")}, "leaves the folder"},
      {"absolute", {file("/etc/passwd")}, "is an absolute path"},
      {"drive", {file("C:\\evil")}, "is an absolute path"},
      {"empty", {file("./")}, "has no name"},
      {"control character", {file("a\tb")}, "has a control character"},
      {"through a link",
       {link("lib"), file("lib/x")},
       "\"lib/x\" would be written through the link \"lib\""},
      {"through a link, listed first", {file("lib/x"), link("lib")}, "would be written through"},
      {"through a link deeper", {link("a/b"), file("./a/b/c/d")}, "through the link \"a/b\""},
      {"through a link of another case", {link("Lib"), file("lib/x")}, "through the link \"Lib\""},
      {"through a decomposed name",
       {link("caf\xc3\xa9"), file("cafe\xcc\x81/x")},
       "through the link"},
      {"a file over a link", {link("lib"), file("lib")}, "has the name of a link"},
      {"a link twice", {link("lib"), link("lib")}, "is a link listed twice"},
      {"an empty link", {link("lib", 0)}, "is a link without a target"},
  };
  for (const auto& c : cases) {
    auto checked = check_archive_entries(c.entries);
    // Allowed cases need their own branch, since HasSubstr of an empty string matches any message.
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.message();
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_THAT(checked.message(), HasSubstr(c.refusal)) << c.name;
    }
  }
}

TEST(ArchiveRules, SideFilesAreTheMacOSForksAndTheirFolder) {
  // `__MACOSX` counts as the first segment of a path, while a segment starting with `._` counts at
  // any depth, as in `a/._odd/in`.
  for (const auto* side :
       {"__MACOSX", "__MACOSX/App.app/._x", "._App.app", "App.app/._Info.plist", "a/._odd/in"}) {
    EXPECT_TRUE(is_side_file(side)) << side;
  }
  // Near misses: `__MACOSX` below another folder, a plain hidden file, the two characters swapped,
  // and `._` in the middle of a name.
  for (const auto* kept : {"App.app/__MACOSX", "App.app/.hidden", "App.app/_.x", "a._b"}) {
    EXPECT_FALSE(is_side_file(kept)) << kept;
  }
}

TEST(NameFold, NamesOneOnACaseInsensitiveDecomposingFileSystemFoldAlike) {
  // The Polish literals are split because a hex escape swallows every hex digit after it: `\xb3d`
  // would be read as one escape, not as a byte followed by the letter d.
  const std::pair<std::string, std::string> same[] = {
      {"README", "readme"},
      {"Caf\xc3\xa9", "cafe\xcc\x81"},                           // composed and decomposed
      {"\xc3\x85ngstr\xc3\xb6m", "\xc3\xa5ngstro\xcc\x88m"},     // capital and small, both forms
      {"\xd0\x9c\xd0\xb8\xd1\x80", "\xd0\xbc\xd0\xb8\xd1\x80"},  // Cyrillic
      {"\xc5\x81\xc3\xb3"
       "d\xc5\xba",
       "\xc5\x82o\xcc\x81"
       "dz\xcc\x81"},  // Polish, L with stroke
  };
  for (const auto& [a, b] : same) EXPECT_EQ(util::fold_name(a), util::fold_name(b)) << a;
  // Folding evens out case and composition but keeps accents, so `cafe` and `café` remain two
  // names.
  EXPECT_NE(util::fold_name("cafe"), util::fold_name("caf\xc3\xa9"));
  // Bytes that are not valid UTF-8 come back unchanged, so such a name still equals itself.
  EXPECT_EQ(util::fold_name("\xff\xfe bytes"), "\xff\xfe bytes");
}

TEST(InfoPlist, ReadsATopLevelStringFromXmlAndBinary) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleName</key><string>Demo</string>
  <key>CFBundleExecutable</key>
  <string>Demo &amp; Helper &#x263A;</string>
  <key>LSUIElement</key><true/>
</dict></plist>)";
  // The key and its string stand on separate lines, and both the named entity and the numeric one
  // are decoded. U+263A becomes the three UTF-8 bytes expected here.
  EXPECT_EQ(plist_string(xml, "CFBundleExecutable"), "Demo & Helper \xe2\x98\xba");
  // A key whose value is not a string reads the same as a key that is absent.
  EXPECT_EQ(plist_string(xml, "LSUIElement"), std::nullopt);
  EXPECT_EQ(plist_string(xml, "CFBundleVersion"), std::nullopt);

  // python's plistlib.dumps({"CFBundleName": "Demo", "CFBundleExecutable": "Démo Helper",
  // "CFBundleVersion": "2.0"}, fmt=FMT_BINARY): one UTF-16 string, one with a long count.
  const std::string binary(
      "\x62\x70\x6c\x69\x73\x74\x30\x30\xd3\x01\x02\x03\x04\x05\x06\x5f\x10\x12\x43\x46\x42\x75"
      "\x6e\x64\x6c\x65\x45\x78\x65\x63\x75\x74\x61\x62\x6c\x65\x5c\x43\x46\x42\x75\x6e\x64\x6c"
      "\x65\x4e\x61\x6d\x65\x5f\x10\x0f\x43\x46\x42\x75\x6e\x64\x6c\x65\x56\x65\x72\x73\x69\x6f"
      "\x6e\x6b\x00\x44\x00\xe9\x00\x6d\x00\x6f\x00\x20\x00\x48\x00\x65\x00\x6c\x00\x70\x00\x65"
      "\x00\x72\x54\x44\x65\x6d\x6f\x53\x32\x2e\x30\x08\x0f\x24\x31\x43\x5a\x5f\x00\x00\x00\x00"
      "\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x63",
      138);
  // The length given with the literal keeps its zero bytes, as a plain C string would end at the
  // first one. The UTF-16 value comes back as UTF-8, with é as two bytes.
  EXPECT_EQ(plist_string(binary, "CFBundleExecutable"), "D\xc3\xa9mo Helper");
  EXPECT_EQ(plist_string(binary, "CFBundleVersion"), "2.0");
  // Cut short anywhere, it reads as nothing rather than past its end.
  for (std::size_t size = 0; size < binary.size(); ++size) {
    (void)plist_string(binary.substr(0, size), "CFBundleExecutable");
  }
}

}  // namespace
}  // namespace tessel::install
