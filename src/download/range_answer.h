// Whether a server's answer to a range request carries the bytes that were asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/http_types.h"

namespace tessel::download {

struct RangeRequest {
  std::uint64_t offset = 0;  // first byte asked for
  bool whole_file = false;   // one part of the whole file, nothing written yet
  bool size_known = true;
  // The file's size every answer must agree with, once the server has announced it.
  std::optional<std::uint64_t> total;
};

enum class RangeAnswer {
  data,          // the body holds the bytes from `offset` on
  empty,         // the file of unknown size turned out to be empty
  refused,       // the body must not be written
  wrong_length,  // the answer gives the file another size than `total`
};

struct RangeVerdict {
  RangeAnswer answer = RangeAnswer::refused;
  std::string reason;  // why it was refused
};

RangeVerdict judge_range_answer(const net::ResponseHead& head, const RangeRequest& request);

// The file's length an answer gives: a 206's Content-Range length, a 200's Content-Length.
std::optional<std::uint64_t> announced_length(const net::ResponseHead& head);

// The `range` header value for a part resuming at `offset` and ending at `end`.
std::string range_header(std::uint64_t offset, std::uint64_t end);

}  // namespace tessel::download
