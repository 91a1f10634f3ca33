/*
 * Computes MD5 and SHA-512 digests through OpenSSL's EVP interface and compares their text with
 * what a feed gave. A digest kind is looked up once as a form, which settles the algorithm, the
 * text encoding and the case rule. Hashing runs start, then update for each piece, then finish;
 * the whole-file path drives the same three steps from a read loop. The live OpenSSL context marks
 * a hasher as usable, so dropping it is how both the end and a failed update are recorded.
 */
#include "util/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "util/ascii.h"
#include "util/hex.h"
#include "util/os_error.h"
#include "util/unique_fd.h"

namespace tessel::util {
namespace {

constexpr std::size_t kBlockSize = 8192;

struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Null for a value outside the enum, which Hasher::start turns into an error.
const EVP_MD* message_digest(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::md5:
      return EVP_md5();
    case DigestAlgorithm::sha512:
      return EVP_sha512();
  }
  return nullptr;
}

Result<std::string> to_text(const unsigned char* digest, unsigned int length, DigestText form) {
  switch (form) {
    case DigestText::hex:
      return to_hex({digest, length});
    case DigestText::base64: {
      // Base64 writes four characters for every three bytes begun: 64 bytes of SHA-512 give 4 *
      // (66 / 3) = 88. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own
      // terminator.
      std::string text(4 * ((length + 2) / 3), '\0');
      int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), digest,
                                    static_cast<int>(length));
      if (written < 0 || static_cast<std::size_t>(written) > text.size()) {
        return make_error("digest could not be written as Base64");
      }
      text.resize(static_cast<std::size_t>(written));
      return text;
    }
  }
  return make_error("digest could not be written");
}

// Takes the hasher still wrapped in its Result, so a failed start is returned before the file is
// opened.
Result<std::string> digest_file(const std::filesystem::path& path, Result<Hasher> hasher) {
  if (!hasher) return hasher.error();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return os_error(path.string(), errno);
  std::array<char, kBlockSize> buffer;
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      // An interrupted read delivered nothing, so repeating it neither skips nor doubles bytes in
      // the digest.
      if (errno == EINTR) continue;
      return os_error(path.string(), errno);
    }
    if (got == 0) break;
    if (!hasher->update({buffer.data(), static_cast<std::size_t>(got)})) {
      return make_error("digest of " + path.string() + " could not be computed");
    }
  }
  auto digest = hasher->finish();
  if (!digest) return make_error("digest of " + path.string() + " could not be computed");
  return digest;
}

}  // namespace

DigestForm digest_form(DigestKind kind) {
  switch (kind) {
    case DigestKind::md5_hex:
      return {.algorithm = DigestAlgorithm::md5,
              .text = DigestText::hex,
              .length = 32,
              .ignores_case = true};
    case DigestKind::sha512_base64:
      return {.algorithm = DigestAlgorithm::sha512,
              .text = DigestText::base64,
              .length = 88,
              .ignores_case = false};
  }
  return {};
}

FeedDigest read_feed_digest(std::string_view text) {
  // 32 characters are the 16 bytes of an MD5 at two digits each; the characters themselves are not
  // checked here.
  auto kind = text.size() == digest_form(DigestKind::md5_hex).length ? DigestKind::md5_hex
                                                                     : DigestKind::sha512_base64;
  return {.kind = kind, .value = std::string(text)};
}

bool digest_matches(const FeedDigest& expected, std::string_view computed) {
  if (digest_form(expected.kind).ignores_case) {
    return equals_ignoring_case(computed, expected.value);
  }
  return computed == expected.value;
}

// Defined here so that the header needs no OpenSSL types. The moves and the destructor below are
// defaulted in this file for the same reason: they need the complete type.
struct Hasher::State {
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context;
  DigestText text = DigestText::hex;
};

Hasher::Hasher(std::unique_ptr<State> state) : state_(std::move(state)) {}
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;
Hasher::~Hasher() = default;

Result<Hasher> Hasher::start(DigestKind kind) {
  auto form = digest_form(kind);
  auto state = std::make_unique<State>();
  state->context.reset(EVP_MD_CTX_new());
  state->text = form.text;
  const EVP_MD* md = message_digest(form.algorithm);
  if (!state->context || md == nullptr ||
      EVP_DigestInit_ex(state->context.get(), md, nullptr) != 1) {
    return make_error("digest could not be initialised");
  }
  return Hasher(std::move(state));
}

Result<void> Hasher::update(std::string_view bytes) {
  // A moved-from hasher has no state, a finished or failed one has no context; both end here.
  if (!state_ || !state_->context) return make_error("digest already finished");
  if (bytes.empty()) return {};
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) {
    // Part of the input may be missing from the context now, so it is dropped and finish() cannot
    // return a digest of incomplete data.
    state_->context.reset();
    return make_error("digest could not be computed");
  }
  return {};
}

Result<std::string> Hasher::finish() {
  if (!state_ || !state_->context) return make_error("digest already finished");
  // Taking the context out first means a second finish() fails, and the context is freed on every
  // return path.
  auto context = std::move(state_->context);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    return make_error("digest could not be computed");
  }
  return to_text(digest.data(), length, state_->text);
}

Result<std::string> calc_digest(const std::filesystem::path& path, DigestKind kind) {
  return digest_file(path, Hasher::start(kind));
}

}  // namespace tessel::util
