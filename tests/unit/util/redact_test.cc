#include "util/redact.h"

#include <gtest/gtest.h>

namespace tessel::util {
namespace {

TEST(RedactUrl, HidesUserInformationAndSecretQueryValuesKeepingTheRest) {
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
      // An "@" in the path or the query is no user information: the host stays.
      {"http://proxy.example:3128/a@b:c", "http://proxy.example:3128/a@b:c"},
      {"https://h.example/u/@me/a.zip?by=x@y.example",
       "https://h.example/u/@me/a.zip?by=x@y.example"},
      {"https://u:p@h.example/a@b.zip", "https://***@h.example/a@b.zip"},
      // Query values named like credentials go; others stay as they are.
      {"https://h.example/a.zip?token=abc&t=3.2.0", "https://h.example/a.zip?token=***&t=3.2.0"},
      {"https://h.example/a.zip?access_token=abc", "https://h.example/a.zip?access_token=***"},
      {"https://h.example/a.zip?sv=2021&sig=Zm9v%2Fbar&se=2030",
       "https://h.example/a.zip?sv=2021&sig=***&se=2030"},
      {"https://b.example/a.zip?X-Amz-Credential=AK%2F1&X-Amz-Signature=f00d&X-Amz-Expires=60",
       "https://b.example/a.zip?X-Amz-Credential=***&X-Amz-Signature=***&X-Amz-Expires=60"},
      {"https://h.example/a.zip?key=k1&Api_Key=k2&%74oken=k3",
       "https://h.example/a.zip?key=***&Api_Key=***&%74oken=***"},
      {"https://h.example/cb#access_token=abc&state=1",
       "https://h.example/cb#access_token=***&state=1"},
      {"https://u:s@h.example/a.zip?token=abc@x", "https://***@h.example/a.zip?token=***"},
      {"https://h.example/a.zip?t=3.2.0", "https://h.example/a.zip?t=3.2.0"},
      {"https://h.example/a.zip?token=&keyboard=1", "https://h.example/a.zip?token=&keyboard=1"},
      {"http://proxy.example:3128", "http://proxy.example:3128"},
      {"https://h.example/a.zip?t=1.0", "https://h.example/a.zip?t=1.0"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_url(c.address), c.shown) << c.address;
}

// Only the authority can hold credentials: a colon before an "@" in the path or the query is a
// port's, or part of the path, never a password, and the host stays in the log.
TEST(RedactUrl, KeepsTheHostWhenTheAtIsInThePathOrQuery) {
  struct Case {
    std::string address;
    std::string shown;
  };
  const Case cases[] = {
      {"http://example.com:8080/x?via=someone@example.com",
       "http://example.com:8080/x?via=someone@example.com"},
      {"http://example.com/x?via=a:b@example.com", "http://example.com/x?via=a:b@example.com"},
      {"https://h.example:443/a:b/c@d.example/e.zip",
       "https://h.example:443/a:b/c@d.example/e.zip"},
      {"http://[::1]:8080/x?via=someone@example.com",
       "http://[::1]:8080/x?via=someone@example.com"},
      {"http://[::1]/x?via=a:b@example.com", "http://[::1]/x?via=a:b@example.com"},
      {"example.com:8080/x?via=someone@example.com", "example.com:8080/x?via=someone@example.com"},
      // Credentials in the authority still go.
      {"http://user:pass@host/", "http://***@host/"},
      {"http://user:pass@example.com:8080/x?via=someone@example.com",
       "http://***@example.com:8080/x?via=someone@example.com"},
      {"http://user:/x@example.com/", "http://***@example.com/"},
      {"http://us#er:pw@h.example/x", "http://***@h.example/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_url(c.address), c.shown) << c.address;
}

}  // namespace
}  // namespace tessel::util
