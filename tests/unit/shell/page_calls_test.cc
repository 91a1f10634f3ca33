/*
 * Builds the script call that hands an event to the page and checks that its text and its values
 * stay apart. The event name and the payload's JSON text travel as named arguments, so quotes or
 * script code in a payload remain data.
 */
#include "shell/page_calls.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessel::shell {
namespace {

// Values reach the page only as named arguments: the body never contains them, and it names
// exactly the arguments it is given.
void expect_values_only_as_arguments(const PageCall& call) {
  for (const auto& [name, value] : call.args) {
    EXPECT_NE(call.body.find(name), std::string_view::npos) << call.body << " lacks " << name;
    // Searching for an empty string succeeds at position 0, so an empty value would fail the check
    // below without being in the body.
    if (!value.empty()) {
      EXPECT_EQ(call.body.find(value), std::string_view::npos) << value;
    }
  }
}

TEST(PageCalls, EventsCarryTheirPayloadAsJsonTextInKeyOrder) {
  struct Case {
    nlohmann::ordered_json payload;
    std::string text;
  };
  // The ordered JSON type keeps insertion order, so "state" stays ahead of "role". NaN has no JSON
  // form and becomes null, and the cut-off UTF-8 byte C3 becomes the replacement character.
  const Case cases[] = {
      {{{"state", "Downloading"}, {"role", "engine"}, {"progress", 12.5}, {"total_bytes", 600}},
       R"({"state":"Downloading","role":"engine","progress":12.5,"total_bytes":600})"},
      {{{"error", true}, {"message", "it's \"only\" a test');alert(1)//"}},
       R"({"error":true,"message":"it's \"only\" a test');alert(1)//"})"},
      {{{"progress", std::numeric_limits<double>::quiet_NaN()}}, R"({"progress":null})"},
      {{{"message", std::string("bad \xC3")}}, "{\"message\":\"bad \xEF\xBF\xBD\"}"},
  };
  for (const auto& c : cases) {
    auto call = event_call("install_finished", c.payload);
    ASSERT_EQ(call.args.size(), 2u);
    EXPECT_EQ(call.args[0], (std::pair<std::string, std::string>("event", "install_finished")));
    EXPECT_EQ(call.args[1].first, "payload");
    EXPECT_EQ(call.args[1].second, c.text);
    expect_values_only_as_arguments(call);
  }
}

}  // namespace
}  // namespace tessel::shell
