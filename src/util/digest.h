// Digests in the text forms the feed publishes them in: the kinds, reading a feed's digest text,
// comparing, whole files (read in 8192-byte blocks so memory stays bounded whatever the file's
// size) and a Hasher for bytes that arrive in pieces. Blocking; no shared state.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tessel::util {

// The forms a feed gives digests in. Every use switches over them, so a new kind fails the build
// until each place handles it.
enum class DigestKind {
  md5_hex,        // a component's: MD5 in hexadecimal
  sha512_base64,  // the application archive's: SHA-512 in Base64 with padding
};

enum class DigestAlgorithm { md5, sha512 };
enum class DigestText { hex, base64 };

// What a kind is: its algorithm, how its text is written, the length of that text, and whether
// letters compare without regard to case (hexadecimal) or exactly (Base64).
struct DigestForm {
  DigestAlgorithm algorithm;
  DigestText text;
  std::size_t length;
  bool ignores_case;
};
DigestForm digest_form(DigestKind kind);

// A digest as the feed gives it.
struct FeedDigest {
  DigestKind kind;
  std::string value;
};

// Reads a feed's digest text: the feed does not name the kind, so the length tells it, as it
// always has: the length of an MD5 in hexadecimal makes it that, anything else is taken as a
// SHA-512 in Base64 (and then simply fails to match).
FeedDigest read_feed_digest(std::string_view text);

// Whether `computed` (written in `expected`'s kind) is the expected digest, by the kind's case
// rule.
bool digest_matches(const FeedDigest& expected, std::string_view computed);

Result<std::string> calc_digest(const std::filesystem::path& path, DigestKind kind);

// Hasher: one digest over bytes fed in order, in pieces of any size. Not thread-safe; finish()
// ends it, and a failed step leaves it unusable.
class Hasher {
 public:
  static Result<Hasher> start(DigestKind kind);

  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  ~Hasher();

  Result<void> update(std::string_view bytes);
  // The digest of every byte fed, in the form chosen at the start.
  Result<std::string> finish();

 private:
  struct State;
  explicit Hasher(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace tessel::util
