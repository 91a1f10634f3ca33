// Builds a product's feed from its archives on disk, the way the installer will read it: sizes
// and digests from the installer's digest code, addresses checked with its URL and download-name
// rules, and the text read back with its feed reader before anyone gets it. Blocking (it reads
// every archive); no shared state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "parser/feed.h"
#include "util/result.h"

namespace tessel::feedtool {

struct ArchiveInput {
  std::filesystem::path file;
  // The address written for it. When absent: its path relative to the feed's folder, under the
  // base URL when there is one.
  std::optional<std::string> url;
};

struct ComponentInput {
  std::string role;
  std::string version;
  ArchiveInput archive;
};

struct FeedInput {
  std::string version;
  ArchiveInput installer;
  std::vector<ComponentInput> components;
  std::optional<std::string> base_url;  // an absolute http(s) URL; relative references without
  std::filesystem::path feed_folder;    // where the feed will be published from
};

// The feed's records, before the installer completes them.
Result<parser::Config> build_feed(const FeedInput& input);

// The records as a feed document; every text is double-quoted, so none is read as a number.
std::string feed_yaml(const parser::Config& config);

// build_feed, then feed_yaml, then checks that the installer's reader gives back the same records
// and that the installer would accept their addresses.
Result<std::string> make_feed_text(const FeedInput& input);

// Checks what the installer checks once it has completed a feed read from `feed_url`: every
// address resolves to http(s), names a file, and no two components download to the same name.
Result<void> check_as_installer(const parser::Config& config, const std::string& feed_url);

}  // namespace tessel::feedtool
