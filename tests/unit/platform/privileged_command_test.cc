#include "platform/privileged_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support/temp_dir.h"

namespace tessel::platform {
namespace {

using testing::TempDir;
using testing::write_file;

// Stands in for macOS's osascript: accepts only `-e 'do shell script "<literal>" with
// administrator privileges'`, refuses a literal with an unescaped quote (AppleScript would end
// the string there), undoes the literal's escapes and runs the result with sh. (perl, not GNU
// sed, so it runs on macOS too.)
constexpr std::string_view kStandInOsascript = R"(#!/bin/sh
[ "$#" -eq 2 ] && [ "$1" = "-e" ] || { echo "bad arguments" >&2; exit 64; }
prefix='do shell script "'
suffix='" with administrator privileges'
case $2 in "$prefix"*"$suffix") ;; *) echo "bad script" >&2; exit 65 ;; esac
body=${2#"$prefix"}
body=${body%"$suffix"}
rest=$(printf '%s' "$body" | perl -0777 -pe 's/\\.//gs'; printf x)
case ${rest%x} in *'"'*|*'\'*) echo "bad literal" >&2; exit 66 ;; esac
command=$(printf '%s' "$body" | perl -0777 -pe 's/\\(.)/$1/gs'; printf x)
exec sh -c "${command%x}"
)";

// Writes each of its arguments followed by a NUL byte.
constexpr std::string_view kPrintArgs = R"(#!/bin/sh
for arg; do printf '%s\0' "$arg"; done
)";

void write_program(const std::filesystem::path& path, std::string_view text) {
  write_file(path, std::string(text));
  ::chmod(path.c_str(), 0755);
}

// A NUL ends a word rather than separating two, so "a\0\0" gives {"a", ""} and an empty argument
// is not lost. Text after the last NUL is dropped, which kPrintArgs never produces.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == '\0') {
      words.push_back(std::move(word));
      // A moved-from string holds an unspecified value, so it is emptied before the next word is
      // gathered.
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// Each one ends a string or starts a substitution somewhere along the way if quoted wrongly;
// a substitution that runs leaves `marker` behind.
std::vector<std::string> hostile_args(const std::filesystem::path& marker) {
  // A word that ends in a backslash would escape its own closing quote, `$HOME` and `${x}` would
  // change if a shell expanded them, and the empty last word would vanish if it were left without
  // quotes.
  return {"-rf",
          "/Applications/Example App.app",
          "a\"b",
          "a\\b",
          "a\\",
          "\\\"",
          "$HOME",
          "${x}",
          "$(touch " + marker.string() + ")",
          "`touch " + marker.string() + "`",
          "it's",
          "'\\''",
          "a\nb",
          "\"'\"",
          "* ?",
          ""};
}

TEST(OsascriptCommand, QuotesEachArgumentForTheShellThenAppleScriptThenTheOuterShell) {
  std::vector<std::string> args = {"-rf", "/Applications/Example.app"};
  // Read from the inside out: the inner shell needs "-rf" in double quotes, the AppleScript
  // literal turns each of those quotes into \", and single quotes keep the whole script one word
  // for the outer shell. The program's path stands without quotes of its own.
  EXPECT_EQ(
      osascript_command("/usr/bin/osascript", "/bin/rm", args),
      R"(/usr/bin/osascript -e 'do shell script "/bin/rm \"-rf\" \"/Applications/Example.app\"" with administrator privileges')");
}

TEST(OsascriptCommand, EveryArgumentArrivesAsOneUnchangedWordThroughShAndOsascript) {
  TempDir dir;
  write_program(dir / "osascript", kStandInOsascript);
  write_program(dir / "print-args", kPrintArgs);
  auto args = hostile_args(dir / "pwned");
  PrivilegedPrograms programs{.prompt = (dir / "osascript").string()};
  Command command = osascript_sh_command(programs, (dir / "print-args").string(), args);
  command.env = std::vector<std::string>{"PATH=" + dir.path().string() + ":/usr/bin:/bin",
                                         "HOME=/home/nobody", "x=expanded"};
  ChildProcesses children;

  auto output = run_privileged(command, children);

  ASSERT_TRUE(output) << output.message();
  // Comparing the whole list catches a word that was split, joined, dropped or altered, since each
  // of these changes the count or the content.
  EXPECT_EQ(split_nul(*output), args);
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

// No shell stands between the caller and the program here, so the arguments must arrive without
// any quoting added.
TEST(PkexecCommand, PassesTheProgramAndArgumentsAsAVector) {
  TempDir dir;
  write_program(dir / "pkexec", kPrintArgs);
  auto args = hostile_args(dir / "pwned");
  Command command = pkexec_command((dir / "pkexec").string(), "rm", args);
  ChildProcesses children;

  auto output = run_privileged(command, children);

  ASSERT_TRUE(output) << output.message();
  std::vector<std::string> expected = {"rm"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(split_nul(*output), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(RunPrivileged, ExitCodeZeroGivesStandardOutputAnythingElseStandardError) {
  struct Case {
    std::string script;
    bool ok;
    std::string text;
  };
  // Noise on standard error is ignored when the exit code is zero. On failure the message is
  // standard error as it came, even when that is empty. The last case ends by a signal, so it has
  // no exit code and still counts as a failure; its octal 377 is the byte 0xFF, which is not valid
  // UTF-8 and becomes U+FFFD, the bytes EF BF BD.
  const Case cases[] = {
      {"printf done; printf noise >&2", true, "done"},
      {"printf 'not permitted\\n' >&2; exit 1", false, "not permitted\n"},
      {"exit 1", false, ""},
      {"printf 'bad \\377 byte' >&2; kill -TERM $$", false, "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    ChildProcesses children;
    auto output = run_privileged({.program = "/bin/sh", .args = {"-c", c.script}}, children);
    ASSERT_EQ(output.ok(), c.ok) << c.script;
    EXPECT_EQ(output.ok() ? *output : output.message(), c.text) << c.script;
  }
}

TEST(RunPrivileged, AProgramThatCannotStartIsNamedInTheError) {
  ChildProcesses children;
  auto output = run_privileged({.program = "/nonexistent/sh"}, children);
  ASSERT_FALSE(output);
  // Nothing ran, so there is no standard error to show; the message is a fixed prefix followed by
  // the system's text for ENOENT.
  EXPECT_EQ(output.message(), "Failed to execute command: No such file or directory");
}

// Grants nothing: runs the command it is given, as an accepted authentication would.
constexpr std::string_view kStandInPkexec = R"(#!/bin/sh
exec "$@"
)";

// A folder holding one file `which` with `content`.
void make_copy(const std::filesystem::path& folder, const std::string& content) {
  // Callers pass folders that do not exist yet, so this relies on write_file making the parents.
  write_file(folder / "which", content);
}

// The swap script through either authentication program, with paths that would break any
// quoting: the staged copy takes the application's place (a leftover at the replaced copy's
// name, or no application at all, changes nothing) and the replaced copy goes; a missing staged
// copy leaves the application as it was.
TEST(PrivilegedSwap, PutsTheStagedCopyInPlaceOrLeavesTheApplicationAlone) {
  TempDir dir;
  write_program(dir / "osascript", kStandInOsascript);
  write_program(dir / "pkexec", kStandInPkexec);
  PrivilegedPrograms osascript{.prompt = (dir / "osascript").string()};
  PrivilegedPrograms pkexec{.prompt = (dir / "pkexec").string()};
  struct Case {
    std::string name;
    // Held by reference, so the two PrivilegedPrograms above must outlive the table.
    const PrivilegedPrograms& programs;
    Command (*wrap)(const PrivilegedPrograms&, const Command&);
    bool earlier_app;
    bool leftover;
  };
  // Both wrappers capture nothing and so convert to the function pointer in Case. They give the
  // two builders one signature, as one takes the whole PrivilegedPrograms and the other only the
  // prompt's path.
  auto through_osascript = [](const PrivilegedPrograms& programs, const Command& command) {
    return osascript_sh_command(programs, command.program, command.args);
  };
  auto through_pkexec = [](const PrivilegedPrograms& programs, const Command& command) {
    return pkexec_command(programs.prompt, command.program, command.args);
  };
  const Case cases[] = {
      {"pkexec", pkexec, through_pkexec, true, false},
      {"pkexec, a leftover replaced copy", pkexec, through_pkexec, true, true},
      {"pkexec, no application yet", pkexec, through_pkexec, false, false},
      {"osascript", osascript, through_osascript, true, false},
      {"osascript, a leftover replaced copy", osascript, through_osascript, true, true},
  };
  for (const auto& c : cases) {
    // Each case works in a folder of its own, so nothing left by one can help or hinder the next.
    auto apps = dir / ("apps " + c.name) / "it's \"$(touch pwned)\" `x`";
    auto app = apps / "Example App.app";
    auto staged = apps / ".Example App.app.new";
    if (c.earlier_app) make_copy(app, "old");
    if (c.leftover) make_copy(replaced_copy_path(app), "leftover");
    make_copy(staged, "new");
    ChildProcesses children;

    auto swapped =
        run_privileged(c.wrap(c.programs, shell_swap_command(c.programs, app, staged)), children);

    ASSERT_TRUE(swapped) << c.name << ": " << swapped.message();
    EXPECT_EQ(testing::read_file(app / "which"), "new") << c.name;
    EXPECT_FALSE(std::filesystem::exists(staged)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(replaced_copy_path(app))) << c.name;

    // The first swap used up the staged copy, so the same command now has nothing to put in place.
    // It must fail before the application is lost, and "new" must still be there.
    auto failed =
        run_privileged(c.wrap(c.programs, shell_swap_command(c.programs, app, staged)), children);
    EXPECT_FALSE(failed) << c.name;
    EXPECT_EQ(testing::read_file(app / "which"), "new") << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(PrivilegedRemoval, RemovesTheWholeTreeThroughEitherPrompt) {
  TempDir dir;
  write_program(dir / "osascript", kStandInOsascript);
  write_program(dir / "pkexec", kStandInPkexec);
  PrivilegedPrograms osascript{.prompt = (dir / "osascript").string()};
  PrivilegedPrograms pkexec{.prompt = (dir / "pkexec").string()};
  // If a shell expanded `$HOME` or ended the string at a quote, the command would name another
  // path and this folder would still exist afterwards.
  auto app = dir / "Example \"App\" $HOME.app";
  ChildProcesses children;

  make_copy(app / "Contents", "old");
  auto command = remove_tree_command(pkexec, app);
  ASSERT_TRUE(
      run_privileged(pkexec_command(pkexec.prompt, command.program, command.args), children));
  EXPECT_FALSE(std::filesystem::exists(app));

  // The first removal took the tree away, so it is built again for the second prompt.
  make_copy(app / "Contents", "old");
  command = remove_tree_command(osascript, app);
  ASSERT_TRUE(
      run_privileged(osascript_sh_command(osascript, command.program, command.args), children));
  EXPECT_FALSE(std::filesystem::exists(app));
}

}  // namespace
}  // namespace tessel::platform
