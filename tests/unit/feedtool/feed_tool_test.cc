/*
 * Exercises the feed tool from both ends: it turns a folder of archives into a feed, through
 * make_feed_text or the command line, and reads the result back with the installer's own parser or
 * with `check` against a local server. The fixture lays out a site folder in a temporary
 * directory, and input() describes those archives to the library much as the command-line tests
 * name them by argument. Its constructor writes plain text under the archive names, enough where
 * the feed's text is at stake. Tests that need archives to open call write_release() first, and
 * before the feed is made, since digests and sizes come from the files on disk.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "feedtool/archive_contents.h"
#include "feedtool/feed_builder.h"
#include "feedtool/feed_command.h"
#include "install/component_staging.h"
#include "install/release_version.h"
#include "net/url.h"
#include "parser/feed_fetch.h"
#include "parser/feed_reader.h"
#include "support/archives.h"
#include "support/feed_text.h"
#include "support/temp_dir.h"
#include "support/test_clients.h"
#include "support/test_server.h"
#include "util/digest.h"

namespace tessel::feedtool {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using testing::read_file;
using testing::write_file;

// GoogleTest builds a new fixture for each test, so a test may overwrite or add files here without
// another one seeing them.
class FeedTool : public ::testing::Test {
 protected:
  // The contents are short so that sizes can be checked by hand: "the application" is 15 bytes and
  // "the engine" is 10. Nothing here is a real archive, so the tool's look inside would refuse
  // these files.
  FeedTool() {
    write_file(site() / "Demo-2.1.0-mac.zip", "the application");
    write_file(site() / "components/engine-2.1.0.7z", "the engine");
    // The space in this name has to reach the feed as %20, while the path on disk keeps it.
    write_file(site() / "components/Media Pack.zip", "");
  }

  // One level below dir_, which leaves room beside it for files that must lie outside the feed's
  // folder, such as outside.7z and previous.yml.
  fs::path site() const { return dir_ / "site"; }

  // Built anew on each call, so a test can change its copy. No archive has a url here, which makes
  // the tool derive addresses from each file's path relative to feed_folder. The media version
  // holds quotes, a colon and a line break, characters that a feed written without proper quoting
  // would not give back.
  FeedInput input() const {
    return {.version = "2.1.0",
            .installer = {.file = site() / "Demo-2.1.0-mac.zip"},
            .components = {{.role = "engine",
                            .version = "2.1",
                            .archive = {.file = site() / "components/engine-2.1.0.7z"}},
                           {.role = "media",
                            .version = "1.4 \"beta\": two\nlines",
                            .archive = {.file = site() / "components/Media Pack.zip"}}},
            .feed_folder = site()};
  }

  // What one call of the tool left behind. The tests expect status 0 for success, 1 for a refused
  // input or a fault found, and 2 for a wrong command line.
  struct Run {
    int status;
    std::string out, err;
  };
  // Calls the tool inside the test process with string streams in place of the terminal. The
  // program name goes in front because the tool expects arguments laid out like argv, so callers
  // pass what follows it.
  Run run(std::vector<std::string> args) const {
    args.insert(args.begin(), "tessel-feed");
    std::ostringstream out, err;
    // The product name decides which application an installer archive must hold: "Demo" means
    // Demo.app, unless a test passes --name.
    int status = run_feed_tool(args, out, err,
                               {.seven_zip = TESSEL_SEVEN_ZIP,
                                .make_client = testing::test_client_factory(),
                                .product_name = "Demo"});
    return {status, out.str(), err.str()};
  }

  // A release whose archives hold what the installer expects: Demo.app, and each component's
  // entry named after its role.
  void write_release() const {
    // The mode 0100755 marks a regular file with its execute bits set, as a program inside an app
    // bundle needs.
    write_file(site() / "Demo-2.1.0-mac.zip",
               testing::zip_archive({{"Demo.app/Contents/MacOS/Demo", "#!/bin/sh\n", 0100755},
                                     {"Demo.app/Contents/Info.plist", "<plist/>"}}));
    // These are zip bytes under a .7z name, and the tool takes them: the format is judged by
    // content, not by the extension.
    write_file(site() / "components/engine-2.1.0.7z",
               testing::zip_archive({{"engine/engine.txt", "the engine"}}));
    // The extra top-level folder "shared" shows that a component may deliver more than the entry
    // named after its role.
    write_file(site() / "components/Media Pack.zip",
               testing::zip_archive({{"media/a.txt", "a"}, {"shared/b.txt", "b"}}));
  }

  // Holds all files of a test, the site as well as what lies beside it, so a walk over it finds
  // anything the tool leaves behind.
  testing::TempDir dir_;
};

// A round trip: what the tool writes is parsed by the installer's reader, so a difference between
// the two in quoting, field names or digest encoding fails here.
TEST_F(FeedTool, TheInstallersReaderGivesBackEveryValue) {
  auto text = make_feed_text(input());
  ASSERT_TRUE(text) << text.message();
  auto feed = parser::read_feed(*text);
  ASSERT_TRUE(feed) << feed.message() << "\n" << *text;

  EXPECT_EQ(feed->version, "2.1.0");
  ASSERT_EQ(feed->files.size(), 1u);
  EXPECT_EQ(feed->files[0].url, "Demo-2.1.0-mac.zip");
  EXPECT_EQ(feed->files[0].sha512,
            *util::calc_digest(site() / "Demo-2.1.0-mac.zip", util::DigestKind::sha512_base64));
  // A SHA-512 digest is 64 bytes, and base64 turns each started group of 3 into 4 characters: 22
  // groups give 88, padding included.
  EXPECT_EQ(feed->files[0].sha512.size(), 88u);
  EXPECT_EQ(feed->files[0].size, 15u);
  ASSERT_EQ(feed->componments.size(), 2u);
  // Compares whole structs, so a wrong value in any of the listed fields fails. The installer's
  // digest above is SHA-512 in base64, a component's is MD5 in hex.
  EXPECT_EQ(feed->componments[0],
            (parser::Component{.role = "engine",
                               .version = "2.1",
                               .url = "components/engine-2.1.0.7z",
                               .md5 = *util::calc_digest(site() / "components/engine-2.1.0.7z",
                                                         util::DigestKind::md5_hex),
                               .size = 10}));
  // The version must come back with its quotes and line break intact. With size 0, the MD5 is the
  // well-known digest of no input.
  EXPECT_EQ(feed->componments[1], (parser::Component{.role = "media",
                                                     .version = "1.4 \"beta\": two\nlines",
                                                     .url = "components/Media%20Pack.zip",
                                                     .md5 = "d41d8cd98f00b204e9800998ecf8427e",
                                                     .size = 0}));

  // Completed by the installer against where the feed is served.
  auto base = net::Url::parse("https://updates.example.com/demo/latest-mac.yml");
  // Changes the feed in place. Relative addresses replace the last segment of the base, so
  // "latest-mac.yml" gives way to "components/...", and the installer's file is appended as one
  // more component.
  ASSERT_TRUE(parser::complete_config(*feed, *base));
  EXPECT_EQ(feed->componments[1].url,
            "https://updates.example.com/demo/components/Media%20Pack.zip");
  // The appended entry takes the role "installer", the name that the command line refuses for a
  // component.
  EXPECT_EQ(feed->componments.back().role, "installer");
  EXPECT_EQ(feed->componments.back().url, "https://updates.example.com/demo/Demo-2.1.0-mac.zip");
}

// Covers how the two settings combine: with neither, the address stays relative; a base URL is put
// in front of the derived path; an address given for the archive itself is written unchanged and
// wins over the base.
TEST_F(FeedTool, WritesAddressesRelativeAbsoluteOrAsGiven) {
  struct Case {
    std::optional<std::string> base_url;
    std::optional<std::string> engine_url;
    std::string written;
  };
  // The second and third cases differ in the base's trailing slash and must give the same address,
  // so "demo" is kept as a folder and not replaced as a last segment.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "components/engine-2.1.0.7z"},
      {"https://cdn.example.com/demo/", std::nullopt,
       "https://cdn.example.com/demo/components/engine-2.1.0.7z"},
      {"https://cdn.example.com/demo", std::nullopt,
       "https://cdn.example.com/demo/components/engine-2.1.0.7z"},
      {"https://cdn.example.com/demo/", "/x/engine.7z", "/x/engine.7z"},
      {std::nullopt, "https://other.example.com/engine.7z", "https://other.example.com/engine.7z"},
  };
  for (const auto& c : cases) {
    // A new input for each case, so an address set for one does not carry over to the next.
    auto in = input();
    in.base_url = c.base_url;
    in.components[0].archive.url = c.engine_url;
    auto text = make_feed_text(in);
    ASSERT_TRUE(text) << text.message();
    EXPECT_EQ(parser::read_feed(*text)->componments[0].url, c.written);
  }
}

// For each refusal the test checks the status, the message, the old feed's text and the list of
// files, so a half-done write or a forgotten temporary file shows up too.
TEST_F(FeedTool, RefusesWhatTheInstallerWouldRefuseAndLeavesTheOldFeed) {
  // These two lie in different folders, but their file names differ in case alone. Downloads would
  // land on one name where case is ignored.
  write_file(site() / "a/engine.7z", "a");
  write_file(site() / "b/Engine.7z", "b");
  // The same clash, but with the installer's archive. The expected message shows the name in lower
  // case, the form in which the two match.
  write_file(site() / "other/demo-2.1.0-MAC.zip", "c");
  write_file(dir_ / "outside.7z", "d");
  // A complete command line that ends with the installer, so a --url placed first in a case
  // belongs to the installer's archive.
  const std::vector<std::string> base = {"--release",   "2.1.0",
                                         "--output",    (site() / "latest-mac.yml").string(),
                                         "--installer", (site() / "Demo-2.1.0-mac.zip").string()};
  auto archive = [this](const std::string& path) { return (site() / path).string(); };
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  // Status 1 stands for values the tool refuses, 2 for a command line it cannot read. Roles count
  // as equal across case and across Unicode forms: C3 A9 is one composed letter, while e followed
  // by CC 81 is the same letter built from two code points. A second --release replaces the one in
  // base, but a second --installer is an error.
  const Case cases[] = {
      {{"--component", "engine", "1", archive("missing.7z")}, 1, "no such file"},
      {{"--component", "engine", "1", archive("components")}, 1, "not a regular file"},
      {{"--component", "../up", "1", archive("a/engine.7z")}, 1, "invalid component role"},
      {{"--component", "", "1", archive("a/engine.7z")}, 1, "invalid component role"},
      {{"--component", "installer", "1", archive("a/engine.7z")}, 1, "the role \"installer\""},
      {{"--component", "engine", "1", archive("a/engine.7z"), "--component", "engine", "2",
        archive("b/Engine.7z")},
       1,
       "the role \"engine\" is given twice"},
      {{"--component", "Engine", "1", archive("a/engine.7z"), "--component", "engine", "2",
        archive("b/Engine.7z")},
       1,
       "the role \"engine\" is given twice (as \"Engine\""},
      {{"--component", "caf\xC3\xA9", "1", archive("a/engine.7z"), "--component", "cafe\xCC\x81",
        "2", archive("b/Engine.7z")},
       1,
       "the role \"cafe\xCC\x81\" is given twice (as \"caf\xC3\xA9\""},
      {{"--component", "one", "1", archive("a/engine.7z"), "--component", "two", "1",
        archive("b/Engine.7z")},
       1,
       "components one and two would both download to engine.7z"},
      {{"--component", "media", "1", archive("other/demo-2.1.0-MAC.zip")},
       1,
       "components media and installer would both download to demo-2.1.0-mac.zip"},
      {{"--component", "far", "1", (dir_ / "outside.7z").string()}, 1, "not inside the feed's"},
      {{"--component", "dir", "1", archive("a/engine.7z"), "--url", "files/"}, 1, "names no file"},
      {{"--component", "ftp", "1", archive("a/engine.7z"), "--url", "ftp://h/e.7z"},
       1,
       "not an http or https url"},
      {{"--base-url", "ftp://h/"}, 1, "not an absolute http or https URL"},
      {{"--release", ""}, 1, "the release version is empty"},
      {{"--component", "engine", "1"}, 2, "--component needs 3 values"},
      {{"--url", "x.zip", "--url", "y.zip"}, 2, "--url is given twice"},
      {{"--installer", archive("a/engine.7z")}, 2, "--installer is given twice"},
      {{"--force"}, 2, "unknown option '--force'"},
      {{"stray"}, 2, "unexpected argument 'stray'"},
  };
  // Must be written before the snapshot below, or the feed itself would count as a new entry.
  write_file(site() / "latest-mac.yml", "the old feed\n");
  // Lists all paths below dir_, sorted because directory iteration has no fixed order. It compares
  // names and not contents, which is why the feed's text is read separately.
  auto entries = [this] {
    std::vector<fs::path> all;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) all.push_back(entry);
    std::sort(all.begin(), all.end());
    return all;
  };
  // Taken once for all cases, so whatever any case adds or removes also shows in the ones after
  // it.
  auto before = entries();
  for (const auto& c : cases) {
    auto args = base;
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto ran = run(args);
    std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(ran.status, c.status) << shown << ran.err;
    EXPECT_THAT(ran.err, HasSubstr(c.error)) << shown;
    EXPECT_EQ(read_file(site() / "latest-mac.yml"), "the old feed\n") << shown;
    EXPECT_EQ(entries(), before) << shown;
  }
  // Run without base, since base supplies the very options that are absent here. In the last one
  // --url comes before any archive it could belong to.
  for (const auto& [args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--installer", archive("a/engine.7z")}, "--release is missing"},
           {{"--release", "1"}, "--installer is missing"},
           {{"--url", "x", "--release", "1"}, "--url must follow"}}) {
    auto ran = run(args);
    EXPECT_EQ(ran.status, 2);
    EXPECT_THAT(ran.err, HasSubstr(error));
    EXPECT_THAT(ran.err, HasSubstr("Try 'tessel-feed --help'"));
  }
}

// The archives must be real ones here, as the command line opens them before it writes.
TEST_F(FeedTool, WritesTheFeedItChecked) {
  write_release();
  auto in = input();
  // An earlier feed is in place, so the run has to replace it and not just create a file.
  write_file(site() / "latest-mac.yml", "the old feed\n");
  auto ran = run({"--release", "2.1.0", "--installer", (site() / "Demo-2.1.0-mac.zip").string(),
                  "--component", "engine", "2.1", (site() / "components/engine-2.1.0.7z").string(),
                  "--component", "media", in.components[1].version,
                  (site() / "components/Media Pack.zip").string(), "--output",
                  (site() / "latest-mac.yml").string()});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_THAT(ran.out, HasSubstr("wrote"));
  // Compared byte for byte with the library's text for the same input. This holds because the
  // arguments name the components in the order of input(), engine first and then media.
  EXPECT_EQ(read_file(site() / "latest-mac.yml"), *make_feed_text(in));

  // Help succeeds without the options that a normal run requires.
  auto help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--release", "--installer", "--component", "--url", "--base-url",
                           "--output", "Example", "SHA-512", "MD5"}) {
    EXPECT_THAT(help.out, HasSubstr(word));
  }
}

// Each archive is opened with 7-Zip before the feed names it.
TEST_F(FeedTool, LooksInsideEveryArchive) {
  // Gives the cases a valid installer and engine to combine with the faulty archives below, so
  // that one thing at a time is wrong.
  write_release();
  write_file(site() / "text.7z", "not an archive at all");
  write_file(site() / "empty.7z", "");
  // Begins with the signature of a zip entry, so it passes as a zip at first sight and fails when
  // 7-Zip tries to open it. That gives another message than text.7z, which has no known signature.
  write_file(site() / "torn.zip", std::string("PK\x03\x04", 4) + "and then nothing");
  write_file(site() / "no-app.zip", testing::zip_archive({{"readme.txt", "hi"}}));
  // Demo.app is among them, yet a second application is enough for a refusal.
  write_file(site() / "two-apps.zip",
             testing::zip_archive({{"Demo.app/x", "1"}, {"Demo Helper.app/x", "2"}}));
  write_file(site() / "Acme.zip",
             testing::zip_archive({{"Acme Notes.app/Contents/MacOS/Acme Notes", "1", 0100755}}));
  // Two pairs that fall together on a case-insensitive file system: README differs in case alone,
  // the other pair in case and in composed against decomposed Unicode. The tool warns about this
  // and still writes the feed.
  write_file(site() / "collide.zip", testing::zip_archive({{"engine/README", "1"},
                                                           {"engine/readme", "2"},
                                                           {"engine/Caf\xc3\xa9", "3"},
                                                           {"engine/cafe\xcc\x81", "4"}}));
  auto installer = [this](const std::string& file) {
    return std::vector<std::string>{"--installer", (site() / file).string()};
  };
  auto engine = [this](const std::string& role, const std::string& file) {
    return std::vector<std::string>{"--component", role, "2.1", (site() / file).string()};
  };
  // Takes the first list by value, so `good` stays unchanged and can be used in many cases.
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string err;  // a refusal, or with status 0 a warning
  };
  const auto good = installer("Demo-2.1.0-mac.zip");
  const Case cases[] = {
      {"not an archive", join(good, engine("engine", "text.7z")), 1,
       "text.7z\" is not a 7z or zip archive"},
      {"empty", join(good, engine("engine", "empty.7z")), 1, "is not a 7z or zip archive"},
      {"torn", join(good, engine("engine", "torn.zip")), 1, "is not an archive 7-Zip can open"},
      {"no app", installer("no-app.zip"), 1, "holds no application (wanted \"Demo.app\")"},
      {"two apps", installer("two-apps.zip"), 1, "holds 2 applications"},
      {"another name", installer("Acme.zip"), 1,
       "holds \"Acme Notes.app\", but the installer installs \"Demo.app\""},
      {"another name, named", join(installer("Acme.zip"), {"--name", "Acme Notes"}), 0, ""},
      {"role without its entry", join(good, engine("spel", "components/engine-2.1.0.7z")), 1,
       "spel: the archive of \"spel\" has no top-level entry \"spel\" (it has "
       "[\"engine\"])"},
      {"names one on macOS", join(good, engine("engine", "collide.zip")), 0,
       "warning: [\"engine/README\", \"engine/readme\"] would be one entry on a "
       "case-insensitive file system such as macOS's"},
      {"bad release", join(good, {"--release", "banana"}), 1,
       "the release \"banana\" is not a version"},
  };
  for (const auto& c : cases) {
    // The defaults come first and the case's own arguments after them, so that `--release banana`
    // replaces 2.1.0.
    auto args =
        join({"--release", "2.1.0", "--output", (site() / "latest-mac.yml").string()}, c.args);
    std::error_code ec;
    // Removes what an earlier case wrote. A feed found after the run was then written by this run,
    // which the check for existence below relies on.
    fs::remove(site() / "latest-mac.yml", ec);
    auto ran = run(args);
    EXPECT_EQ(ran.status, c.status) << c.name << ": " << ran.err;
    EXPECT_THAT(ran.err, HasSubstr(c.err)) << c.name;
    // Ties the file to the status: a refusal leaves no feed, while a warning does not hold it
    // back.
    EXPECT_EQ(fs::exists(site() / "latest-mac.yml"), c.status == 0) << c.name;
  }
  // The `node_modules` archive may deliver its entry under the name placement renames.
  EXPECT_TRUE(install::check_role_entry("node_modules", {"node_modules.asar_tmp"}));
  // The other name is an exception for the one role; for "media" the same entry does not count.
  EXPECT_FALSE(install::check_role_entry("media", {"node_modules.asar_tmp"}));
  // One number is enough, and a suffix may follow after a hyphen.
  for (const auto& release : {"2.1.0", "10", "2.1.0-beta.2", "1.0.0-rc1"}) {
    EXPECT_TRUE(install::is_release_version(release)) << release;
  }
  // Among the refused forms are an empty part between or beside dots, a leading "v", a hyphen with
  // nothing after it, and a character such as @ in the suffix.
  for (const auto& release : {"", "banana", "2.1.", ".1", "v2.1", "2.1.0-", "2.1-b@d", "2..1"}) {
    EXPECT_FALSE(install::is_release_version(release)) << release;
  }
}

// `check` reads a served release as the installer would and names each fault in turn.
TEST_F(FeedTool, CheckFindsEachFaultOfAServedRelease) {
  write_release();
  // Made after write_release(), so its sizes and digests describe the archives that are served
  // below.
  auto feed = make_feed_text(input());
  ASSERT_TRUE(feed) << feed.message();
  // Older than the served release in all three versions, with the same roles, so the comparison in
  // the first case finds no fault.
  write_file(
      dir_ / "previous.yml",
      testing::feed_text("2.0.0", {.url = "old.zip", .digest = "x", .size = 1},
                         {{.role = "engine", .version = "2.0", .archive = {.url = "e.7z"}},
                          {.role = "media", .version = "1.0", .archive = {.url = "m.zip"}}}));
  // Read from the disk because the archive's size depends on how the zip is built; the case of the
  // long archive needs the exact number.
  const auto engine_size = fs::file_size(site() / "components/engine-2.1.0.7z");
  // `fault` registers broken answers on a new server, `more` is appended to the command line, and
  // `lines` are looked for in the standard output one by one, in no set order.
  struct Case {
    std::string name;
    std::function<void(testing::TestServer&)> fault;
    std::vector<std::string> more;
    std::vector<std::string> lines;  // what the report must hold
  };
  // The test server answers a path with its first handler: faults are served before the site.
  auto serve_site = [this, &feed](testing::TestServer& server) {
    server.serve("/demo/latest-mac.yml", *feed);
    for (const auto& file : {"Demo-2.1.0-mac.zip", "components/engine-2.1.0.7z"}) {
      server.serve(std::string("/demo/") + file, testing::Reply{.body = read_file(site() / file)});
    }
    // Registered with a plain space although the feed says Media%20Pack.zip: the server matches
    // the decoded path.
    server.serve("/demo/components/Media Pack.zip",
                 testing::Reply{.body = read_file(site() / "components/Media Pack.zip")});
  };
  const Case cases[] = {
      {"all well",
       [](testing::TestServer&) {},
       {"--previous", (dir_ / "previous.yml").string()},
       {"ok   engine", "ok   media", "ok   installer", "ok: 3 of 3 archives ok"}},
      {"missing archive",
       [](testing::TestServer& s) {
         // One missing archive does not end the check: the other two are still counted as ok.
         s.serve("/demo/components/engine-2.1.0.7z", testing::Reply{.status = 404});
       },
       {},
       {"FAIL engine", "the server answered 404 Not Found", "FAILED: 2 of 3 archives ok"}},
      {"short archive",
       [this](testing::TestServer& s) {
         // Leaves out the first byte, so the answer is complete in itself but one byte shorter
         // than the feed's size.
         s.serve(
             "/demo/components/engine-2.1.0.7z",
             testing::Reply{.body = read_file(site() / "components/engine-2.1.0.7z").substr(1)});
       },
       {},
       {"FAIL engine", "only", "the feed says"}},
      {"long archive, said exactly",
       [this](testing::TestServer& s) {
         // The report has to give the true length, the feed's size plus 13, and not merely say
         // that the archive is too long.
         s.serve("/demo/components/engine-2.1.0.7z",
                 testing::Reply{.body = read_file(site() / "components/engine-2.1.0.7z") +
                                        std::string(13, 'x')});
       },
       {},
       {fmt::format("components/engine-2.1.0.7z: {} bytes, the feed says {}", engine_size + 13,
                    engine_size)}},
      {"other bytes",
       [this](testing::TestServer& s) {
         auto body = read_file(site() / "components/engine-2.1.0.7z");
         // Flips one bit and keeps the length, so the size check passes and the digest has to find
         // the change.
         body.back() ^= 1;
         s.serve("/demo/components/engine-2.1.0.7z", testing::Reply{.body = body});
       },
       {},
       {"FAIL engine", "digest mismatch: expected "}},
      {"another application",
       [](testing::TestServer&) {},
       {"--name", "Other"},
       {"FAIL installer", "but the installer installs \"Other.app\""}},
      {"feed missing",
       [](testing::TestServer& s) {
         s.serve("/demo/latest-mac.yml", testing::Reply{.status = 404});
       },
       {},
       {"FAIL feed", "answered 404 Not Found"}},
  };
  for (const auto& c : cases) {
    // A new server for each case, so no handler of an earlier fault stays registered.
    testing::TestServer server;
    c.fault(server);
    serve_site(server);
    auto ran = run([&] {
      // The address names the folder. The tool finds latest-mac.yml in it by itself; a later call
      // gives the file's full address instead.
      std::vector<std::string> args{"check", server.url("/demo/")};
      args.insert(args.end(), c.more.begin(), c.more.end());
      return args;
    }());
    // Faults found in a release belong to the report, so the lines are looked for in the standard
    // output and not in the error stream.
    EXPECT_EQ(ran.status, c.name == "all well" ? 0 : 1) << c.name << ":\n" << ran.out << ran.err;
    for (const auto& line : c.lines) EXPECT_THAT(ran.out, HasSubstr(line)) << c.name << ran.out;
  }

  // A previous release with a component this one lacks, and a newer version of one it has.
  write_file(dir_ / "previous.yml",
             testing::feed_text("3.0.0", {.url = "old.zip", .digest = "x", .size = 1},
                                {{.role = "engine", .version = "2.2", .archive = {.url = "e.7z"}},
                                 {.role = "fonts", .version = "1.0", .archive = {.url = "f.7z"}}}));
  testing::TestServer server;
  serve_site(server);
  auto ran = run({"check", server.url("/demo/latest-mac.yml"), "--previous",
                  (dir_ / "previous.yml").string()});
  // The archives are all served intact here, so the status comes from the comparison with the
  // previous release alone.
  EXPECT_EQ(ran.status, 1) << ran.out;
  EXPECT_THAT(ran.out, HasSubstr("FAIL release: the version went down from 3.0.0 to 2.1.0"));
  EXPECT_THAT(ran.out, HasSubstr("FAIL engine: the version went down from 2.2 to 2.1"));
  EXPECT_THAT(ran.out, HasSubstr("FAIL fonts: in the previous release (version 1.0), missing"));
  // The engine appears twice in the report: its archive is fine although its version went down.
  EXPECT_THAT(ran.out, HasSubstr("ok   engine"));

  // A removal the maker means is said so, and is no fault; the other faults stay.
  auto allowed = run({"check", server.url("/demo/latest-mac.yml"), "--previous",
                      (dir_ / "previous.yml").string(), "--allow-removed", "fonts"});
  // Still 1, because --allow-removed excuses the missing fonts but not the lower versions of the
  // release and the engine.
  EXPECT_EQ(allowed.status, 1) << allowed.out;
  EXPECT_THAT(allowed.out,
              HasSubstr("ok   fonts: in the previous release (version 1.0), removed as allowed"));
  EXPECT_THAT(allowed.out, ::testing::Not(HasSubstr("FAIL fonts")));
  EXPECT_THAT(allowed.out, HasSubstr("FAIL engine: the version went down"));
}

// Addresses given to check, as pasted: the same rule for the feed and for --previous, and an
// empty one is a usage error.
TEST_F(FeedTool, CheckTakesAddressesAsPasted) {
  write_release();
  auto feed = make_feed_text(input());
  ASSERT_TRUE(feed) << feed.message();
  testing::TestServer server;
  server.serve("/demo/latest-mac.yml", *feed);
  for (const auto& file : {"Demo-2.1.0-mac.zip", "components/engine-2.1.0.7z"}) {
    server.serve(std::string("/demo/") + file, testing::Reply{.body = read_file(site() / file)});
  }
  server.serve("/demo/components/Media Pack.zip",
               testing::Reply{.body = read_file(site() / "components/Media Pack.zip")});

  // The leading space, line break and tab must be trimmed before use. The feed is compared with
  // itself, so equal versions count as no fault, and --previous accepts a URL as well as the file
  // path used above.
  auto ran =
      run({"check", " " + server.url("/demo/") + "\n", "--previous", server.url("/demo/") + "\t"});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_THAT(ran.out, HasSubstr("ok: 3 of 3 archives ok"));
  // An address of spaces alone has nothing left after trimming and is treated like an empty one.
  for (const char* empty : {"", "  "}) {
    auto refused = run({"check", empty});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_THAT(refused.err, HasSubstr("check needs the feed's address"));
  }
}

// What a served feed says reaches the report with its control characters escaped: it can neither
// forge a line of the report nor drive the terminal.
TEST_F(FeedTool, CheckEscapesWhatTheFeedSays) {
  testing::TestServer server;
  // The version holds the terminal sequence that clears the screen, then a carriage return, which
  // would move the cursor back so that the false "ok" line starts at the left edge.
  server.serve("/demo/latest-mac.yml",
               testing::feed_text("2.1.0\x1b[2J\rok: 3 of 3 archives ok",
                                  {.url = "App.zip", .digest = "x", .size = 1}, {}));
  auto ran = run({"check", server.url("/demo/")});
  EXPECT_EQ(ran.status, 1) << ran.out;
  // Neither raw character may appear anywhere in the output, not just in the line about the
  // release.
  EXPECT_EQ(ran.out.find_first_of("\x1b\r"), std::string::npos) << ran.out;
  EXPECT_THAT(ran.out,
              HasSubstr("release 2.1.0\\u{1b}[2J\\u{d}ok: 3 of 3 archives ok, 1 archive\n"));
  // The real verdict has to be the last line. App.zip is not served, so none of the one archive is
  // ok.
  EXPECT_THAT(ran.out, EndsWith("\nFAILED: 0 of 1 archives ok, 0 warnings, 1 release fault\n"));
}

}  // namespace
}  // namespace tessel::feedtool
