#include "util/redact.h"

#include <gtest/gtest.h>

namespace tessel::util {
namespace {

TEST(RedactUrl, HidesUserAndPasswordWhereverTheyStand) {
  struct Case {
    std::string address;
    std::string shown;
  };
  const Case cases[] = {
      {"http://user:secret@proxy.example:3128", "http://***@proxy.example:3128"},
      {"http://user:p@ss:w@rd@proxy.example:3128/", "http://***@proxy.example:3128/"},
      {"user:secret@proxy.example:3128", "***@proxy.example:3128"},
      {"socks5h://u:%40x@p:1080", "socks5h://***@p:1080"},
      {"http://user@proxy.example:3128", "http://***@proxy.example:3128"},
      // Unescaped, these end the authority for a URL parser; the secret must not show anyway.
      {"https://user:pa/ss@h.example/feed.yml", "https://***@h.example/feed.yml"},
      {"https://user:pa#ss@h.example/feed.yml", "https://***@h.example/feed.yml"},
      {"https://user:pa?ss@h.example/feed.yml?t=1", "https://***@h.example/feed.yml?t=1"},
      {"//user:secret@h.example/a.zip", "//***@h.example/a.zip"},
      {"HTTPS://u:s@H.example", "HTTPS://***@H.example"},
      // An "@" later in the text counts as the end of the user information too.
      {"http://proxy.example:3128/a@b:c", "http://***@b:c"},
      {"http://proxy.example:3128", "http://proxy.example:3128"},
      {"https://h.example/a.zip?t=1.0", "https://h.example/a.zip?t=1.0"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_url(c.address), c.shown) << c.address;
}

}  // namespace
}  // namespace tessel::util
