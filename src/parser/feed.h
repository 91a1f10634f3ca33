// The feed's records: what one release of the product consists of. Plain values, copied whole
// into and out of the feed cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::parser {

// The product's main archive.
struct FileEntry {
  std::string url;
  std::string sha512;  // base64 of the 64-byte digest (util::DigestKind::sha512_base64)
  std::uint64_t size = 0;

  bool operator==(const FileEntry&) const = default;
};

// One further archive of an installation. `md5` is the digest text as the feed gives it, the
// installer's own archive's SHA-512 too once completed; util::read_feed_digest reads its kind
// from its length (32 characters: an MD5 in hex, else a base64 SHA-512). Empty text means no
// check.
struct Component {
  std::string role;
  std::string version;
  std::string url;
  std::string md5;
  std::uint64_t size = 0;

  bool operator==(const Component&) const = default;
};

struct Config {
  std::string version;
  std::vector<FileEntry> files;  // only the first entry is used
  std::vector<Component> componments;

  bool operator==(const Config&) const = default;
};

// The role of the component that completion builds from the first `files` entry.
inline constexpr const char* kInstallerRole = "installer";

}  // namespace tessel::parser
