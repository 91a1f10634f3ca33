// The window-shell side of the bridge as both shells run it: messages in, replies and window
// actions out.
#include "shell/page_messages.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace tessel::shell {
namespace {

using testing::RecordingReply;
using testing::ReplySlot;
using Kind = MainWindowState::WindowAction::Kind;
using CloseButton = MainWindowState::CloseButton;

constexpr std::string_view kPage = "app://localhost/index.html";
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// Wraps bare fields, such as "op":"close", into a window message with the right token, so the
// tests using it get past the sender check and exercise only the request.
std::string window_message(std::string_view fields) {
  return R"({"kind":"window",)" + std::string(fields) + R"(,"token":")" + std::string(kToken) +
         R"("})";
}

// Runs each message through the real receiving function with one window state, a recording handler
// and a recording reply. The state lasts for the whole test, so a request posted early, such as
// holding the window open, affects later answers.
class PageMessages : public ::testing::Test {
 protected:
  // Posts `text` from the main frame showing `document` and gives back the window action.
  MainWindowState::WindowAction post(std::string_view text, std::string_view document = kPage) {
    // A new slot for each message, so `slot_` tells how the latest one was settled and an old
    // answer cannot pass for it.
    slot_ = std::make_shared<ReplySlot>();
    return receive_page_message(text, document, kToken, state_, handler_,
                                std::make_unique<RecordingReply>(slot_));
  }

  MainWindowState state_;
  std::vector<std::pair<std::string, nlohmann::json>> calls_;
  CommandHandler handler_ = [this](std::string_view name, const nlohmann::json& args,
                                   std::unique_ptr<CommandReply> reply) {
    // The arguments are copied out because the test reads them after the handler has returned.
    calls_.emplace_back(std::string(name), args);
    reply->resolve("handled");
  };
  std::shared_ptr<ReplySlot> slot_;
};

TEST_F(PageMessages, CommandCallsReachTheHandlerOnlyFromTheBridgeOfThePage) {
  const std::string call = R"({"kind":"invoke","command":"log","args":{"message":"hi"},"token":")" +
                           std::string(kToken) + R"("})";
  post(call);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].first, "log");
  EXPECT_EQ(calls_[0].second, nlohmann::json({{"message", "hi"}}));
  EXPECT_EQ(slot_->get().value, nlohmann::json("handled"));

  // A subframe posts with no document; another site's document with its own URL.
  for (std::string_view document :
       {std::string_view(), std::string_view("https://evil.example/")}) {
    post(call, document);
    EXPECT_EQ(slot_->get().rejection, std::string(kForeignSender)) << document;
  }
  post(R"({"kind":"invoke","command":"log","token":"guess"})");
  EXPECT_EQ(slot_->get().rejection, std::string(kForeignSender));
  // Still the single call from the first post: the three refused messages were rejected before
  // they reached the handler.
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(PageMessages, WithoutAHandlerACommandIsNotFound) {
  // The message carries the right token, so the rejection comes from the lack of a handler and not
  // from the sender check.
  handler_ = nullptr;
  post(R"({"kind":"invoke","command":"init","token":")" + std::string(kToken) + R"("})");
  EXPECT_EQ(slot_->get().rejection, "command init not found");
}

TEST_F(PageMessages, WindowRequestsResolveAndTellTheShellWhatToDo) {
  struct Case {
    std::string fields;
    MainWindowState::WindowAction action;
  };
  // Only a size with usable positive numbers gives a resize; a zero or negative width gives the
  // default, empty action. Holding the window open changes state but asks nothing of the shell,
  // and an unknown operation does nothing.
  const Case cases[] = {
      {R"("op":"set_size","width":588,"height":388)",
       {.kind = Kind::resize, .width = 588, .height = 388}},
      {R"("op":"set_size","width":0,"height":388)", {}},
      {R"("op":"set_size","width":-5,"height":"388")", {}},
      {R"("op":"intercept_close","on":true)", {}},
      {R"("op":"unknown")", {}},
      {R"("op":"close")", {.kind = Kind::close}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(post(window_message(c.fields)), c.action) << c.fields;
    // Even ignored requests resolve with null, so the page is never left waiting or given an
    // error.
    EXPECT_EQ(slot_->get().value, nlohmann::json(nullptr)) << c.fields;
  }
}

TEST_F(PageMessages, ThePageHoldsTheWindowOpenUntilItClosesItOrItsProcessEnds) {
  EXPECT_EQ(state_.on_close_button(), CloseButton::close) << "before the page has loaded";
  post(window_message(R"("op":"intercept_close","on":true)"));
  EXPECT_EQ(state_.on_close_button(), CloseButton::ask_page);
  post(window_message(R"("op":"intercept_close","on":false)"));
  EXPECT_EQ(state_.on_close_button(), CloseButton::close);

  // The hold is set again first, so the answer below shows that the page's own close overrides it
  // and the window does not ask the page a second time.
  post(window_message(R"("op":"intercept_close","on":true)"));
  post(window_message(R"("op":"close")"));
  EXPECT_EQ(state_.on_close_button(), CloseButton::close) << "the page's own close";

  // A separate state, since the fixture's one has already been through a close.
  MainWindowState quitting;
  // With the hold on, the close answer after begin_quit can come only from the quit. That call
  // also turns window_close_ends_loop from true to false.
  quitting.on_window_message({.op = "intercept_close", .on = true});
  EXPECT_TRUE(quitting.window_close_ends_loop());
  quitting.begin_quit();
  EXPECT_EQ(quitting.on_close_button(), CloseButton::close);
  EXPECT_FALSE(quitting.window_close_ends_loop()) << "quit_app keeps the loop until exit";
}

TEST(MainWindowState, AWebProcessThatEndsIsReloadedOnceThenLetGo) {
  using ProcessEnd = MainWindowState::ProcessEnd;
  MainWindowState state;
  // Set so that the first process end has a hold to clear: without clearing it, the close button
  // would keep asking a page that is gone.
  state.on_window_message({.op = "intercept_close", .on = true});
  EXPECT_EQ(state.on_web_process_ended(), ProcessEnd::reload);
  EXPECT_TRUE(state.page_available());
  EXPECT_EQ(state.on_close_button(), CloseButton::close) << "nobody is left to answer";

  state.on_window_message({.op = "intercept_close", .on = true});  // the reloaded page
  EXPECT_EQ(state.on_close_button(), CloseButton::ask_page);
  // The reload is granted once for the life of the state, not once per page: this second end gives
  // up although the reloaded page had been working. The page then counts as unavailable and its
  // hold is cleared again.
  EXPECT_EQ(state.on_web_process_ended(), ProcessEnd::give_up);
  EXPECT_FALSE(state.page_available());
  EXPECT_EQ(state.on_close_button(), CloseButton::close);
  // A further end report changes nothing; the state keeps giving up and never returns to
  // reloading.
  EXPECT_EQ(state.on_web_process_ended(), ProcessEnd::give_up);
}

}  // namespace
}  // namespace tessel::shell
