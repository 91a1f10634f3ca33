/*
 * Builds a feed document as YAML text, line by line, from archives held in memory. Each digest and
 * size comes from the archive's bytes unless the test set its own, so a feed can be made to
 * disagree with the archive it describes. Strings are quoted, while sizes are written bare, as
 * numbers.
 */
#include "support/feed_text.h"

#include "support/temp_dir.h"
#include "util/digest.h"

namespace tessel::testing {
namespace {

// A YAML single-quoted scalar: nothing inside is special but the quote, written twice.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

enum class Digest { sha512_base64, md5_hex };

// The bytes go through a temporary file because the digest code is given a file. If hashing fails,
// the error message takes the digest's place in the feed.
std::string digest_of(const FeedArchive& archive, Digest kind) {
  if (archive.digest) return *archive.digest;
  TempDir dir;
  auto file = write_file(dir / "archive", archive.bytes);
  auto digest = kind == Digest::md5_hex ? util::calc_digest(file, util::DigestKind::md5_hex)
                                        : util::calc_digest(file, util::DigestKind::sha512_base64);
  return digest ? *digest : digest.message();
}

std::string size_of(const FeedArchive& archive) {
  return std::to_string(archive.size.value_or(archive.bytes.size()));
}

}  // namespace

std::string feed_text(const std::string& version, const FeedArchive& app,
                      const std::vector<FeedComponent>& components) {
  std::string text = "version: " + quoted(version) + "\nfiles:\n";
  text += "  - url: " + quoted(app.url) + "\n";
  text += "    sha512: " + quoted(digest_of(app, Digest::sha512_base64)) + "\n";
  text += "    size: " + size_of(app) + "\n";
  // With no components the key gets an explicit empty list, as a bare key would be null in YAML.
  text += "componments:" + std::string(components.empty() ? " []\n" : "\n");
  for (const auto& component : components) {
    text += "  - role: " + quoted(component.role) + "\n";
    text += "    version: " + quoted(component.version) + "\n";
    text += "    url: " + quoted(component.archive.url) + "\n";
    text += "    md5: " + quoted(digest_of(component.archive, Digest::md5_hex)) + "\n";
    text += "    size: " + size_of(component.archive) + "\n";
  }
  return text;
}

}  // namespace tessel::testing
