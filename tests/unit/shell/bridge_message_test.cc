/*
 * Feeds JSON text, the address of the posting document and the expected token to the message
 * reader, and checks which typed message or error comes out. The second half checks the script
 * that carries the token into the page, since the reader accepts only messages stamped with it.
 */
#include "shell/bridge_message.h"

#include <gtest/gtest.h>

#include "shell/bridge_script.h"

namespace tessel::shell {
namespace {

constexpr std::string_view kPage = "app://localhost/index.html";
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

TEST(BridgeMessage, ReadsCommandsAndWindowRequestsOfThePagesBridge) {
  auto invoke = read_bridge_message(
      R"({"kind":"invoke","command":"log","args":{"message":"hi"},"token":"0123456789abcdef0123456789abcdef"})",
      kPage, kToken);
  ASSERT_TRUE(invoke) << invoke.message();
  const auto& call = std::get<InvokeMessage>(*invoke);
  EXPECT_EQ(call.command, "log");
  EXPECT_EQ(call.args, nlohmann::json({{"message", "hi"}}));

  // The height is written as 388.0 on purpose: a page's numbers may arrive as floating point and
  // must still read as the integer 388.
  auto window = read_bridge_message(
      R"({"kind":"window","op":"set_size","width":588,"height":388.0,"token":"0123456789abcdef0123456789abcdef"})",
      kPage, kToken);
  ASSERT_TRUE(window) << window.message();
  EXPECT_EQ(std::get<WindowMessage>(*window).width, 588);
  EXPECT_EQ(std::get<WindowMessage>(*window).height, 388);
}

TEST(BridgeMessage, RefusesMessagesFromAnywhereButTheBridgeOfThePage) {
  struct Case {
    std::string text;
    std::string document;
    std::string expected;
  };
  const std::string token = std::string(kToken);
  const std::string good = R"({"kind":"invoke","command":"init","token":")" + token + R"("})";
  const std::string foreign(kForeignSender);
  // The first three vary the document, the next three the token (absent, wrong, not a string); all
  // six give the same foreign-sender error, so the answer does not tell which check failed. The
  // last three come from the right page: text that is no JSON object, or an unknown kind under the
  // right token, is malformed.
  const Case cases[] = {
      {good, "http://127.0.0.1:8080/index.html", foreign},
      {good, "app://localhost.evil/index.html", foreign},
      {good, "", foreign},
      {R"({"kind":"invoke","command":"init"})", std::string(kPage), foreign},
      {R"({"kind":"invoke","command":"init","token":"guess"})", std::string(kPage), foreign},
      {R"({"kind":"invoke","command":"init","token":5})", std::string(kPage), foreign},
      {"not json", std::string(kPage), "malformed message"},
      {R"(["invoke"])", std::string(kPage), "malformed message"},
      {R"({"kind":"other","token":")" + token + R"("})", std::string(kPage), "malformed message"},
  };
  for (const auto& c : cases) {
    auto message = read_bridge_message(c.text, c.document, kToken);
    ASSERT_FALSE(message) << c.text << " from " << c.document;
    EXPECT_EQ(message.message(), c.expected) << c.text << " from " << c.document;
  }
  // An empty expected token must refuse even a well-formed message, so a missing setup cannot turn
  // the check off.
  EXPECT_FALSE(read_bridge_message(good, kPage, "")) << "a window without a token trusts nothing";
}

TEST(BridgeScript, CarriesAFreshTokenAndStampsEveryMessage) {
  auto first = new_bridge_token();
  auto second = new_bridge_token();
  EXPECT_EQ(first.size(), 32u);
  // Hex digits alone need no escaping inside the quoted script literal checked below.
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, second);
  auto script = bridge_script(first);
  EXPECT_NE(script.find("const token = '" + first + "';"), std::string::npos);
  // The placeholder must be gone entirely; one left over would be sent as part of the script.
  EXPECT_EQ(script.find("@TOKEN@"), std::string::npos);
}

}  // namespace
}  // namespace tessel::shell
