/*
 * Checks two decisions of the web view: whether a navigation may go ahead, and whether a response
 * is shown or downloaded. Navigation depends on the URL's whole origin and on the target, with an
 * optional list of extra origins. The response decision depends on whether the view can show the
 * content and on its disposition header.
 */
#include "shell/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessel::shell {
namespace {

TEST(NavigationPolicy, OnlyThePagesOwnDocumentsLoadAndNoWindowOpens) {
  struct Case {
    std::string url;
    NavigationTarget target;
    NavigationDecision expected;
  };
  using enum NavigationDecision;
  constexpr auto frame = NavigationTarget::frame;
  constexpr auto new_window = NavigationTarget::new_window;
  // The origin must end where the host ends: a longer host, a port, or an "@", which turns
  // "localhost" into user info before the real host, all refuse. The origin in the middle of
  // another URL does not count, nor does one in capitals. The page's own address is refused as
  // well when it asks for a new window.
  const Case cases[] = {
      {"app://localhost/index.html", frame, allow},
      {"app://localhost/", frame, allow},
      {"app://localhost", frame, allow},
      {"app://localhost/assets/index-1a2b.js?x=1#top", frame, allow},
      {"app://localhost/index.html", new_window, refuse},
      {"http://127.0.0.1:8080/", frame, refuse},
      {"https://evil.example/app://localhost/", frame, refuse},
      {"app://localhost.evil.example/", frame, refuse},
      {"app://localhost:8080/", frame, refuse},
      {"app://localhost@evil.example/", frame, refuse},
      {"app://other/index.html", frame, refuse},
      {"APP://LOCALHOST/index.html", frame, refuse},
      {"file:///etc/passwd", frame, refuse},
      {"about:blank", frame, refuse},
      {"data:text/html,<script>1</script>", frame, refuse},
      {"javascript:alert(1)", frame, refuse},
      {"", frame, refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.url, c.target, {}), c.expected) << c.url;
  }
}

TEST(NavigationPolicy, ExtraOriginsAreWholeOriginsToo) {
  // The empty entry is a prefix of every URL, so a plain prefix match would let everything
  // through.
  const std::vector<std::string> extra = {"http://127.0.0.1:8080", ""};
  EXPECT_EQ(decide_navigation("http://127.0.0.1:8080/foreign.html", NavigationTarget::frame, extra),
            NavigationDecision::allow);
  // Port 80801 starts with the allowed 8080 but is another origin, so text after the listed origin
  // matters.
  EXPECT_EQ(decide_navigation("http://127.0.0.1:80801/", NavigationTarget::frame, extra),
            NavigationDecision::refuse);
  // An extra origin widens only what a frame may load; new windows stay refused.
  EXPECT_EQ(decide_navigation("http://127.0.0.1:8080/", NavigationTarget::new_window, extra),
            NavigationDecision::refuse);
  EXPECT_EQ(decide_navigation("https://anything/", NavigationTarget::frame, extra),
            NavigationDecision::refuse)
      << "an empty origin allows nothing";
}

TEST(ResponsePolicy, WhatTheViewCannotShowOrIsAnAttachmentIsADownload) {
  struct Case {
    bool can_show;
    std::string disposition;
    bool download;
  };
  // Content the view cannot show is a download even when marked inline. Otherwise only the type
  // "attachment" decides, whatever its letter case, leading spaces or parameters.
  const Case cases[] = {
      {true, "", false},
      {true, "inline", false},
      {true, "inline; filename=\"a.html\"", false},
      {false, "", true},
      {false, "inline", true},
      {true, "attachment", true},
      {true, "  Attachment; filename=setup.dmg", true},
      {true, "ATTACHMENT", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_download(c.can_show, c.disposition), c.download)
        << c.can_show << " " << c.disposition;
  }
}

}  // namespace
}  // namespace tessel::shell
