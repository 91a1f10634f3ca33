// Whole-file digests in the text forms the feed publishes them in. Read in 8192-byte blocks, so
// memory stays bounded whatever the file's size. Blocking; no shared state.
#pragma once

#include <filesystem>
#include <string>

#include "util/result.h"

namespace tessel::util {

// Lower-case hexadecimal, or Base64 with padding when `base64` is set.
Result<std::string> calc_md5(const std::filesystem::path& path, bool base64);
Result<std::string> calc_sha512(const std::filesystem::path& path, bool base64);

}  // namespace tessel::util
