// Gzip compression of a whole file, for uploading the log with an error report. Any thread.
#pragma once

#include <filesystem>
#include <string>

#include "util/result.h"

namespace tessel::util {

// The file's content as one gzip member (level 6, no name, no comment, modification time 0),
// returned as bytes; or the error of opening or reading it.
Result<std::string> compress_file_to_bytes(const std::filesystem::path& file);

}  // namespace tessel::util
