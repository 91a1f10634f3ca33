/*
 * Hands archives to 7-Zip along three routes. extract_with_progress first reads the leading bytes
 * and refuses other formats, then goes through unpack_archive. extract_installer_archive uses
 * unpack_archive too, without reading those bytes itself, and logs under the main target.
 * extract_7z_with_progress calls run_seven_zip directly and passes on only whether it succeeded.
 */
#include "install/extract.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "install/archive_unpack.h"
#include "log/log.h"
#include "util/os_error.h"
#include "util/quoted.h"
#include "util/unique_fd.h"

namespace tessel::install {
namespace {

using util::UniqueFd;

using Signature = std::array<unsigned char, 4>;
// Only four bytes are compared, though a full 7z signature has six.
constexpr Signature kSevenZipSignature = {0x37, 0x7A, 0xBC, 0xAF};
// This marks a file record at the start of a zip, so a zip with no entries, which starts
// differently, is refused as unknown.
constexpr Signature kZipSignature = {0x50, 0x4B, 0x03, 0x04};

// Reads exactly the first four bytes.
Result<Signature> read_signature(int fd) {
  Signature bytes{};
  std::size_t filled = 0;
  // read may give fewer bytes than asked for, so it goes on from where it stopped; an interrupted
  // call is tried again.
  while (filled < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::errno_error(errno);
    // The end came before the fourth byte, as with an empty or cut-off file.
    if (n == 0) return make_error("failed to fill whole buffer");
    filled += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace

Result<std::vector<ArchiveEntry>> extract_with_progress(const SevenZip& seven_zip,
                                                        const std::filesystem::path& archive,
                                                        const std::filesystem::path& destination) {
  // Held open until 7-Zip has finished with the archive.
  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return util::errno_error(errno);
  auto signature = read_signature(fd.get());
  if (!signature) return signature.error();
  if (*signature != kSevenZipSignature && *signature != kZipSignature) {
    return make_error("Unknown file format.");
  }
  // Asked only after the archive has been looked at, so an unreadable or foreign file is reported
  // as such even when 7-Zip is absent too.
  if (!seven_zip.program) return make_error(std::string(kNoSevenZip));
  return unpack_archive(seven_zip, archive, destination, {.target = log::kUtil});
}

Result<void> extract_7z_with_progress(const SevenZip& seven_zip,
                                      const std::filesystem::path& archive,
                                      const std::filesystem::path& destination) {
  auto ran = run_seven_zip(seven_zip, extract_args(archive), destination, log::kUtil);
  if (!ran) return ran.error();
  return {};
}

Result<std::vector<ArchiveEntry>> extract_installer_archive(
    const SevenZip& seven_zip, const std::filesystem::path& archive,
    const std::filesystem::path& destination) {
  if (!seven_zip.program) {
    log::error(log::kMain, "Failed to run installer");
    return make_error(std::string(kNoSevenZip));
  }
  // Holds `destination` by reference, so it must not be called after this function has returned.
  auto announce = [&destination](const std::vector<std::string>& args) {
    log::info(log::kMain, "run installer: {} in {}", util::quoted_list(args),
              util::quoted(destination.string()));
  };
  auto unpacked = unpack_archive(seven_zip, archive, destination,
                                 {.target = log::kMain, .before_unpacking = announce});
  if (!unpacked) log::error(log::kMain, "Failed to run installer");
  return unpacked;
}

}  // namespace tessel::install
