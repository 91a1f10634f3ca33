#include "util/redact.h"

#include <gtest/gtest.h>

namespace tessel::util {
namespace {

TEST(RedactUrlCredentials, HidesUserAndPasswordOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://user:secret@host.example/a?b#c", "https://***@host.example/a?b#c"},
      {"http://user@host.example:8080/", "http://***@host.example:8080/"},
      {"http://u:p%40ss@host.example", "http://***@host.example"},
      {"http://a@b:c@host.example/", "http://***@host.example/"},
      {"https://host.example/path@not-a-user?mail=a@b.example",
       "https://host.example/path@not-a-user?mail=a@b.example"},
      {"https://host.example", "https://host.example"},
      {"not a url @ all", "not a url @ all"},
      {"", ""},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(redact_url_credentials(url), expected) << url;
}

}  // namespace
}  // namespace tessel::util
