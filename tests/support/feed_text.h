// Feed documents for tests, in the layout the installer reads, with sizes and digests computed
// from the archives' bytes by the installer's own digest code unless a test gives its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel::testing {

struct FeedArchive {
  std::string url;  // as the feed writes it: relative or absolute
  std::string bytes;
  std::optional<std::string>
      digest;  // else SHA-512 (Base64) of the installer, MD5 (hex) of a component
  std::optional<std::uint64_t> size;  // else the size of `bytes`
};

struct FeedComponent {
  std::string role;
  std::string version;
  FeedArchive archive;
};

// `app` is the installer's archive, listed under `files`; `components` under `componments`.
std::string feed_text(const std::string& version, const FeedArchive& app,
                      const std::vector<FeedComponent>& components);

}  // namespace tessel::testing
