#include "app/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tessel::app {
namespace {

using ::testing::HasSubstr;

// A window's installation ignores what it does not know (the system starting it may add its own
// arguments); a silent one is a script's, and refuses anything unclear.
TEST(CommandLine, IgnoresUnknownArgumentsInAWindowAndRefusesThemWhenSilent) {
  using Strings = std::vector<std::string>;
  struct Case {
    Strings args;
    CommandLine expected;
    std::string error;  // when the line is refused
  };
  const Case cases[] = {
      {{"tessel-installer"}, {}, ""},
      {{"tessel-installer", "--debug"}, {.debug = true}, ""},
      {{"tessel-installer", "--feed-url", "http://h/f.yml", "--debug"}, {.debug = true}, ""},
      // The value after --feed-url is taken as it stands, even when it looks like a switch.
      {{"tessel-installer", "--feed-url", "--bogus"}, {}, ""},
      {{"tessel-installer", "--feed-url", "--debug"}, {.debug = true}, ""},
      {{"tessel-installer", "--feed-url"}, {}, ""},
      {{"tessel-installer", "--feed-url", "a", "--feed-url", "b"}, {}, ""},
      // The joined form is the same option, not an argument to ignore.
      {{"tessel-installer", "--feed-url=http://h/", "--debug"}, {.debug = true}, ""},
      {{"tessel-installer", "--help"}, {.help = true}, ""},
      {{"tessel-installer", "-h"}, {.help = true}, ""},
      {{"tessel-installer", "--version"}, {.version = true}, ""},
      {{"tessel-installer", "--no-report"}, {.no_report = true}, ""},
      {{"tessel-installer", "--launch"}, {}, "--launch applies only with --silent"},
      // Only the exact word switches debug logging; its look-alikes are ignored.
      {{"tessel-installer", "--Debug", "--debug=1", "--debu"},
       {.ignored = {"--Debug", "--debug=1", "--debu"}},
       ""},
      // What macOS may add when it starts an application.
      {{"tessel-installer", "-psn_0_12345", "-NSDocumentRevisionsDebugMode", "YES"},
       {.ignored = {"-psn_0_12345", "-NSDocumentRevisionsDebugMode", "YES"}},
       ""},
      {{"tessel-installer", "feed.yml", "", "--quiet", "--wait"},
       {.ignored = {"feed.yml", "", "--quiet", "--wait"}},
       ""},
      {{"tessel-installer", "--silent"}, {.silent = true}, ""},
      {{"tessel-installer", "--launch", "--silent", "--quiet", "--no-report", "--wait", "30"},
       {.silent = true, .launch = true, .quiet = true, .no_report = true, .wait_seconds = 30},
       ""},
      {{"tessel-installer", "--silent", "--feed-url", "http://h/f.yml", "--debug"},
       {.debug = true, .silent = true},
       ""},
      {{"tessel-installer", "--silent", "--feed-url"}, {}, "--feed-url needs an address"},
      {{"tessel-installer", "--silent", "--feed-url", ""}, {}, "--feed-url needs an address"},
      {{"tessel-installer", "--silent", "--feed-url= "}, {}, "--feed-url needs an address"},
      {{"tessel-installer", "--silent", "--feed-url=http://h/"}, {.silent = true}, ""},
      {{"tessel-installer", "--silent", "--wait"}, {}, "--wait needs a number of seconds"},
      {{"tessel-installer", "--silent", "--wait", "soon"}, {}, "--wait needs whole seconds"},
      {{"tessel-installer", "--silent", "--wait", "-1"}, {}, "--wait needs whole seconds"},
      {{"tessel-installer", "--silent", "--Debug"}, {}, "unknown option '--Debug'"},
      {{"tessel-installer", "--silent", "-psn_0_1"}, {}, "unknown option '-psn_0_1'"},
      {{"tessel-installer", "feed.yml", "--silent"}, {}, "unexpected argument 'feed.yml'"},
  };
  for (const auto& c : cases) {
    auto line = parse_command_line(c.args);
    std::string shown = ::testing::PrintToString(c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(line) << shown;
      EXPECT_THAT(line.message(), HasSubstr(c.error)) << shown;
      continue;
    }
    ASSERT_TRUE(line) << shown << ": " << line.message();
    EXPECT_EQ(line->debug, c.expected.debug) << shown;
    EXPECT_EQ(line->help, c.expected.help) << shown;
    EXPECT_EQ(line->version, c.expected.version) << shown;
    EXPECT_EQ(line->silent, c.expected.silent) << shown;
    EXPECT_EQ(line->launch, c.expected.launch) << shown;
    EXPECT_EQ(line->quiet, c.expected.quiet) << shown;
    EXPECT_EQ(line->no_report, c.expected.no_report) << shown;
    EXPECT_EQ(line->wait_seconds, c.expected.wait_seconds) << shown;
    EXPECT_EQ(line->ignored, c.expected.ignored) << shown;
  }
}

TEST(CommandLine, TheDebugWordCountsEvenAsTheProgramPath) {
  EXPECT_TRUE(debug_switch({"--debug"}));
  EXPECT_FALSE(debug_switch({"tessel-installer", "--DEBUG", "--debug "}));
}

TEST(CommandLine, HelpNamesEverySwitchVariableAndPlace) {
  auto text = help_text("tessel-installer", {.log_file = "/h/.local/state/x.installer/X.log",
                                             .application = "/h/Applications/X.app",
                                             .data_folder = "/h/.local/share/X"});
  for (const char* word : {"--feed-url <url>",
                           "--debug",
                           "--help",
                           "--version",
                           "--silent",
                           "--launch",
                           "--quiet",
                           "--wait",
                           "--no-report",
                           "TESSEL_NO_REPORT",
                           "Exit status",
                           "3",
                           "FEED_URL",
                           "TRACE_URL",
                           "HTTP_PROXY",
                           "http_proxy",
                           "HTTPS_PROXY",
                           "https_proxy",
                           "XDG_STATE_HOME",
                           "/h/.local/state/x.installer/X.log",
                           "/h/Applications/X.app",
                           "/h/.local/share/X"}) {
    EXPECT_THAT(text, HasSubstr(word));
  }
  EXPECT_EQ(help_hint("tessel-installer"), "Try 'tessel-installer --help' for more information.");
  EXPECT_EQ(program_name({"/opt/tessel-installer/tessel-installer", "--help"}), "tessel-installer");
}

}  // namespace
}  // namespace tessel::app
