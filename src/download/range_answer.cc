/*
 * Decides from an answer's status and headers alone whether its body may be written at the
 * requested offset. The verdict carries a reason when the answer is refused or gives the wrong
 * length. The file's announced length can be read separately from the same headers, so a caller
 * can settle its plan before asking for the verdict. A header value that does not parse counts as
 * absent, and no state is kept between calls.
 */
#include "download/range_answer.h"

#include <charconv>

namespace tessel::download {
namespace {

// The length of a "bytes <first>-<last>/<length>" Content-Range value; nothing for "*".
std::optional<std::uint64_t> content_range_length(const std::string& value) {
  auto slash = value.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  std::uint64_t length = 0;
  const char* begin = value.data() + slash + 1;
  const char* end = value.data() + value.size();
  auto [next, error] = std::from_chars(begin, end, length);
  if (error != std::errc() || next != end) return std::nullopt;
  return length;
}

std::optional<std::uint64_t> content_length(const net::ResponseHead& head) {
  auto value = head.header("content-length");
  if (!value) return std::nullopt;
  std::uint64_t length = 0;
  auto [next, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || next != value->data() + value->size()) return std::nullopt;
  return length;
}

RangeVerdict wrong_length(std::uint64_t given, std::uint64_t total) {
  return {RangeAnswer::wrong_length, "the server gives the file " + std::to_string(given) +
                                         " bytes, not the " + std::to_string(total) +
                                         " it announced"};
}

// The first byte of a "bytes <first>-<last>/<length>" Content-Range value.
std::optional<std::uint64_t> content_range_start(const std::string& value) {
  constexpr std::string_view kUnit = "bytes ";
  if (value.rfind(kUnit, 0) != 0) return std::nullopt;
  std::uint64_t first = 0;
  const char* begin = value.data() + kUnit.size();
  const char* end = value.data() + value.size();
  auto [next, error] = std::from_chars(begin, end, first);
  if (error != std::errc() || next == begin || next == end || *next != '-') return std::nullopt;
  return first;
}

}  // namespace

RangeVerdict judge_range_answer(const net::ResponseHead& head, const RangeRequest& request) {
  if (head.status == 206) {
    auto range = head.header("content-range");
    auto first = range ? content_range_start(*range) : std::nullopt;
    // A 206 that starts at another byte would put its data in the wrong place of the file.
    if (first && *first == request.offset) {
      auto length = content_range_length(*range);
      if (request.total && length && *length != *request.total) {
        return wrong_length(*length, *request.total);
      }
      return {RangeAnswer::data, {}};
    }
    return {RangeAnswer::refused, "206 with content-range " + range.value_or("(none)") +
                                      " for offset " + std::to_string(request.offset)};
  }
  if (head.status == 200) {
    // A 200 body starts at byte 0, so written at offset 500 it would corrupt the file.
    if (request.whole_file && request.offset == 0) {
      auto length = content_length(head);
      if (request.total && length && *length != *request.total) {
        return wrong_length(*length, *request.total);
      }
      return {RangeAnswer::data, {}};
    }
    return {RangeAnswer::refused, "status 200 ignores the range"};
  }
  // An empty file cannot satisfy "bytes=0-"; the server says so with a length of 0.
  if (head.status == 416 && !request.size_known && request.offset == 0 &&
      head.header("content-range") == "bytes */0") {
    return {RangeAnswer::empty, {}};
  }
  return {RangeAnswer::refused, "status " + std::to_string(head.status)};
}

std::optional<std::uint64_t> announced_length(const net::ResponseHead& head) {
  // A 206's Content-Length covers only the part sent; the length of the whole file stands after
  // the slash of Content-Range.
  if (head.status == 206) {
    auto range = head.header("content-range");
    return range ? content_range_length(*range) : std::nullopt;
  }
  if (head.status == 200) return content_length(head);
  return std::nullopt;
}

// The end is inclusive, and 0 stands for an open range: (500, 999) gives "bytes=500-999", which is
// 500 bytes, and (500, 0) gives "bytes=500-".
std::string range_header(std::uint64_t offset, std::uint64_t end) {
  if (end == 0) return "bytes=" + std::to_string(offset) + "-";
  return "bytes=" + std::to_string(offset) + "-" + std::to_string(end);
}

}  // namespace tessel::download
