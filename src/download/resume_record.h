// What a download cut short leaves beside its partial file, so that a later download of the
// same address continues it instead of starting again: the file's size, the server's validator
// and the byte ranges already written. Stored as `<file>.resume`, replaced whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "download/byte_ranges.h"
#include "util/result.h"

namespace tessel::download {

struct ResumeRecord {
  std::string url;
  std::uint64_t size = 0;
  std::string validator;
  ByteRanges written;
};

// The record of the partial file at `file`, when there is one for this address and size and the
// file is still a plain file no longer than that; anything else (no record, a damaged one) gives
// none. Only ranges the file really holds count.
std::optional<ResumeRecord> read_resume_record(const std::filesystem::path& file,
                                               const std::string& url, std::uint64_t size);
Result<void> write_resume_record(const std::filesystem::path& file, const ResumeRecord& record);
void remove_resume_record(const std::filesystem::path& file);

}  // namespace tessel::download
