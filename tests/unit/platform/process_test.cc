/*
 * Runs real programs through run_process and checks what comes back: both streams, the exit code,
 * the words and environment the child saw. In these tests a nonzero exit or an end by signal is
 * still a successful Result that carries a ProcessOutput, while a program that cannot be started
 * gives an error.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/wait_until.h"

namespace tessel::platform {
namespace {

using namespace std::chrono_literals;

// The script is a single argument after -c, so the shell under test parses it and nothing before
// it does.
Result<ProcessOutput> run_sh(const std::string& script,
                             std::optional<std::vector<std::string>> env = std::nullopt) {
  ChildProcesses children;
  return run_process({.program = "/bin/sh", .args = {"-c", script}, .env = std::move(env)},
                     children);
}

TEST(RunProcess, ReadsBothStreamsInFullWhateverTheirSize) {
  // Far more than a pipe holds, on both streams, so a reader of one stream alone would stall.
  auto output = run_sh("head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2; echo end; exit 3");
  ASSERT_TRUE(output) << output.message();
  EXPECT_EQ(output->exit_code, 3);
  // The output is compared as bytes with their count, so NUL bytes must not cut it short.
  EXPECT_EQ(output->out, std::string(300000, '\0') + "end\n");
  EXPECT_EQ(output->err, std::string(200000, '\0'));
}

TEST(RunProcess, PassesEachArgumentAsOneWordWithoutAShell) {
  std::vector<std::string> args = {"%s|", "a b", "$HOME", "`id`", "$(id)",
                                   "'",   "\"",  "\\",    "a\nb", ""};
  ChildProcesses children;
  auto output = run_process({.program = "printf", .args = args}, children);
  ASSERT_TRUE(output) << output.message();
  // printf repeats its format for each remaining argument, so every word is followed by a bar; the
  // final "||" is the end of "a\nb" and then the empty word.
  EXPECT_EQ(output->out, "a b|$HOME|`id`|$(id)|'|\"|\\|a\nb||");
}

TEST(RunProcess, GivesTheChildOnlyTheEnvironmentAsked) {
  auto output = run_sh("printf '%s,%s' \"$ONLY\" \"$HOME\"", std::vector<std::string>{"ONLY=1"});
  ASSERT_TRUE(output) << output.message();
  EXPECT_EQ(output->out, "1,");
}

TEST(RunProcess, ReportsAnEndBySignalAsNoExitCode) {
  auto output = run_sh("kill -KILL $$");
  ASSERT_TRUE(output) << output.message();
  EXPECT_EQ(output->exit_code, std::nullopt);
  EXPECT_EQ(format_exit_code(output->exit_code), "None");
  EXPECT_EQ(format_exit_code(2), "Some(2)");
}

TEST(RunProcess, FailsWithTheSystemTextWhenTheProgramIsMissing) {
  ChildProcesses children;
  auto output = run_process({.program = "/nonexistent/tessel-no-such-program"}, children);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.message(), "No such file or directory");
}

TEST(RunProcess, RegistersTheChildSoQuittingEndsIt) {
  ChildProcesses children;
  std::atomic<bool> done{false};
  Result<ProcessOutput> output = make_error("not run");
  std::thread runner([&] {
    // exec replaces the shell with sleep, so the registered process is the one that sleeps and no
    // grandchild keeps the pipes open after it ends.
    output = run_process({.program = "/bin/sh", .args = {"-c", "exec sleep 30"}}, children);
    done = true;
  });
  // Until the child is registered: terminating before that ends nothing.
  testing::wait_until(
      [&] {
        children.terminate_all();
        return done.load();
      },
      10s, 20ms);
  runner.join();
  ASSERT_TRUE(output) << output.message();
  EXPECT_EQ(output->exit_code, std::nullopt);
}

}  // namespace
}  // namespace tessel::platform
