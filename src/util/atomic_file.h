// Replacing a file's whole content so that readers, and a crash at any moment, see either the
// old content or the new one, never a part. Any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace tessel::util {

// Writes `content` to a fresh file beside `file` (permission bits 0666 before the umask),
// flushes it to disk and renames it over `file`. On failure `file` is untouched and the fresh
// file is removed; the error carries the system's text.
Result<void> replace_file_content(const std::filesystem::path& file, std::string_view content);

}  // namespace tessel::util
