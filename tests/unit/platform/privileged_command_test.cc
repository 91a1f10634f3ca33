#include "platform/privileged_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == '\0') {
      words.push_back(std::move(word));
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
  EXPECT_EQ(
      osascript_command("rm", args),
      R"(osascript -e 'do shell script "rm \"-rf\" \"/Applications/Example.app\"" with administrator privileges')");
}

TEST(OsascriptCommand, EveryArgumentArrivesAsOneUnchangedWordThroughShAndOsascript) {
  TempDir dir;
  write_program(dir / "osascript", kStandInOsascript);
  write_program(dir / "print-args", kPrintArgs);
  auto args = hostile_args(dir / "pwned");
  Command command = osascript_sh_command((dir / "print-args").string(), args);
  command.env = std::vector<std::string>{"PATH=" + dir.path().string() + ":/usr/bin:/bin",
                                         "HOME=/home/nobody", "x=expanded"};
  ChildProcesses children;

  auto output = run_privileged(command, children);

  ASSERT_TRUE(output) << output.message();
  EXPECT_EQ(split_nul(*output), args);
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(PkexecCommand, PassesTheProgramAndArgumentsAsAVector) {
  TempDir dir;
  write_program(dir / "pkexec", kPrintArgs);
  auto args = hostile_args(dir / "pwned");
  Command command = pkexec_command("rm", args);
  command.program = (dir / "pkexec").string();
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
  EXPECT_EQ(output.message(), "Failed to execute command: No such file or directory");
}

}  // namespace
}  // namespace tessel::platform
