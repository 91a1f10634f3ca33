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
  std::string sha512;  // base64 of the 64-byte digest
  std::uint64_t size = 0;

  bool operator==(const FileEntry&) const = default;
};

// One further archive of an installation. `md5` picks the check by its length: 32 characters
// is an MD5 in hex, other non-empty text a base64 SHA-512, empty text means no check.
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
