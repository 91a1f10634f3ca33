/*
 * Looks up page assets by full URL in a small fixed table. A URL is served only if its scheme and
 * host are exactly the page's origin and its decoded path, without query and fragment, equals a
 * path in the table. Everything else gives an empty optional.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace tessel::shell {
namespace {

// Paths are stored decoded: the font has a real space, which URLs write as %20.
constexpr std::array<Asset, 4> kTable = {{
    {"/index.html", "text/html", "<html>"},
    {"/assets/index-1a2b.js", "text/javascript", "js"},
    {"/font/Nunito Sans-Bold600.ttf", "font/ttf", "ttf"},
    {"/trace.html", "text/html", "blank"},
}};

TEST(PageAssets, ServesOnlyThePagesOriginByDecodedPath) {
  struct Case {
    std::string url;
    std::optional<std::string> path;  // of the asset served
  };
  // An empty path and "/" both mean the index page. Matching is case-sensitive ("sans" misses
  // "Sans"), a broken escape such as %zz finds nothing, and ".." is not resolved to another entry.
  // A longer host or an added port makes a different origin.
  const Case cases[] = {
      {"app://localhost/index.html", "/index.html"},
      {"app://localhost/", "/index.html"},
      {"app://localhost", "/index.html"},
      {"app://localhost/trace.html", "/trace.html"},
      {"app://localhost/assets/index-1a2b.js?v=2#top", "/assets/index-1a2b.js"},
      {"app://localhost/font/Nunito%20Sans-Bold600.ttf", "/font/Nunito Sans-Bold600.ttf"},
      {"app://localhost/font/Nunito%20sans-Bold600.ttf", std::nullopt},
      {"app://localhost/%zz", std::nullopt},
      {"app://localhost/missing.html", std::nullopt},
      {"app://localhost/assets/../index.html", std::nullopt},
      {"app://localhost.evil/index.html", std::nullopt},
      {"app://other/index.html", std::nullopt},
      {"app://localhost:8080/index.html", std::nullopt},
      {"http://localhost/index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto asset = find_page_asset(kTable, c.url);
    ASSERT_EQ(asset.has_value(), c.path.has_value()) << c.url;
    if (asset) {
      EXPECT_EQ(asset->path, *c.path) << c.url;
    }
  }
}

TEST(PageAssets, KeepTheirTypeAndBytes) {
  auto font = find_page_asset(kTable, "app://localhost/font/Nunito%20Sans-Bold600.ttf");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->mime_type, "font/ttf");
  EXPECT_EQ(font->bytes, "ttf");
}

}  // namespace
}  // namespace tessel::shell
