#include "app/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tessel::app {
namespace {

using ::testing::HasSubstr;

TEST(CommandLine, ReadsEverySwitchAndRefusesEverythingElse) {
  struct Case {
    std::vector<std::string> args;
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
      {{"tessel-installer", "--help"}, {.help = true}, ""},
      {{"tessel-installer", "-h"}, {.help = true}, ""},
      {{"tessel-installer", "--version"}, {.version = true}, ""},
      {{"tessel-installer", "-psn_0_12345"}, {}, ""},
      {{"tessel-installer", "--silent"}, {.silent = true}, ""},
      {{"tessel-installer", "--launch", "--silent"}, {.silent = true, .launch = true}, ""},
      {{"tessel-installer", "--launch"}, {}, "--launch applies only with --silent"},
      // Only the exact word switches debug logging; its look-alikes are errors now.
      {{"tessel-installer", "--Debug"}, {}, "unknown option '--Debug'"},
      {{"tessel-installer", "--debug=1"}, {}, "unknown option '--debug=1'"},
      {{"tessel-installer", "--debu"}, {}, "unknown option '--debu'"},
      {{"tessel-installer", "--feed-url=http://h/f.yml"}, {}, "unknown option '--feed-url="},
      {{"tessel-installer", "-x", "--debug"}, {}, "unknown option '-x'"},
      {{"tessel-installer", "feed.yml"}, {}, "unexpected argument 'feed.yml'"},
      {{"tessel-installer", "--debug", ""}, {}, "unexpected argument ''"},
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
  for (const char* word :
       {"--feed-url <url>", "--debug", "--help", "--version", "--silent", "--launch", "FEED_URL",
        "TRACE_URL", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "XDG_STATE_HOME",
        "/h/.local/state/x.installer/X.log", "/h/Applications/X.app", "/h/.local/share/X"}) {
    EXPECT_THAT(text, HasSubstr(word));
  }
  EXPECT_EQ(help_hint("tessel-installer"), "Try 'tessel-installer --help' for more information.");
  EXPECT_EQ(program_name({"/opt/tessel-installer/tessel-installer", "--help"}), "tessel-installer");
}

}  // namespace
}  // namespace tessel::app
