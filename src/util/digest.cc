#include "util/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "util/hex.h"
#include "util/os_error.h"
#include "util/unique_fd.h"

namespace tessel::util {
namespace {

constexpr std::size_t kBlockSize = 8192;

struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

Result<std::string> to_text(const unsigned char* digest, unsigned int length, bool base64) {
  if (base64) {
    std::string text(4 * ((length + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), digest,
                                  static_cast<int>(length));
    if (written < 0 || static_cast<std::size_t>(written) > text.size()) {
      return make_error("digest could not be written as Base64");
    }
    text.resize(static_cast<std::size_t>(written));
    return text;
  }
  return to_hex({digest, length});
}

Result<std::string> digest_file(const std::filesystem::path& path, const EVP_MD* algorithm,
                                bool base64) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return os_error(path.string(), errno);
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) {
    return make_error("digest could not be initialised");
  }
  std::array<unsigned char, kBlockSize> buffer;
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(path.string(), errno);
    }
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) {
      return make_error("digest of " + path.string() + " could not be computed");
    }
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    return make_error("digest of " + path.string() + " could not be computed");
  }
  return to_text(digest.data(), length, base64);
}

}  // namespace

Result<std::string> calc_md5(const std::filesystem::path& path, bool base64) {
  return digest_file(path, EVP_md5(), base64);
}

Result<std::string> calc_sha512(const std::filesystem::path& path, bool base64) {
  return digest_file(path, EVP_sha512(), base64);
}

}  // namespace tessel::util
