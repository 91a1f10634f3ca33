// Digests in the text forms the feed publishes them in: whole files, read in 8192-byte blocks so
// memory stays bounded whatever the file's size, and a Hasher for bytes that arrive in pieces.
// Blocking; no shared state.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tessel::util {

// The two forms a feed gives digests in.
enum class DigestKind {
  md5_hex,        // MD5 in lower-case hexadecimal
  sha512_base64,  // SHA-512 in Base64 with padding
};

// Lower-case hexadecimal, or Base64 with padding when `base64` is set.
Result<std::string> calc_md5(const std::filesystem::path& path, bool base64);
Result<std::string> calc_sha512(const std::filesystem::path& path, bool base64);
Result<std::string> calc_digest(const std::filesystem::path& path, DigestKind kind);

// Hasher: one digest over bytes fed in order, in pieces of any size. Not thread-safe; finish()
// ends it, and a failed step leaves it unusable.
class Hasher {
 public:
  enum class Algorithm { md5, sha512 };

  static Result<Hasher> start(Algorithm algorithm, bool base64);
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
