/*
 * Checks how a response's status and headers are judged against the byte range that was requested,
 * and how the range header's text is formed. Each row of the table becomes a ResponseHead without
 * a body, so the verdict rests on the head and the request alone.
 */
#include "download/range_answer.h"

#include <gtest/gtest.h>

namespace tessel::download {
namespace {

TEST(RangeAnswer, OnlyTheAskedBytesAreData) {
  struct Case {
    int status;
    // Without a value the header is left out of the response altogether, which differs from
    // sending a malformed one.
    std::optional<std::string> content_range;
    RangeRequest request;
    RangeAnswer answer;
    std::optional<std::string> content_length = std::nullopt;
  };
  // A 206 must start at the requested offset: 100-199 answers a request from 100, while 0-199 does
  // not. A 200 counts as data only from offset 0 with whole_file set, and a 416 means empty only
  // for a total of 0 while the size is unknown. With a total of 200, a Content-Length of 201 gives
  // wrong_length.
  const Case cases[] = {
      {206, "bytes 100-199/200", {.offset = 100}, RangeAnswer::data},
      {206, "bytes 0-199/200", {.offset = 100}, RangeAnswer::refused},
      {206, std::nullopt, {.offset = 0}, RangeAnswer::refused},
      {206, "bytes x-1/2", {.offset = 0}, RangeAnswer::refused},
      {200, std::nullopt, {.offset = 0, .whole_file = true}, RangeAnswer::data},
      {200, std::nullopt, {.offset = 0, .whole_file = false}, RangeAnswer::refused},
      {200, std::nullopt, {.offset = 50, .whole_file = true}, RangeAnswer::refused},
      {416, "bytes */0", {.offset = 0, .size_known = false}, RangeAnswer::empty},
      {416, "bytes */10", {.offset = 0, .size_known = false}, RangeAnswer::refused},
      {416, "bytes */0", {.offset = 0, .size_known = true}, RangeAnswer::refused},
      {404, std::nullopt, {.offset = 0, .whole_file = true}, RangeAnswer::refused},
      // With the feed's size, an answer that gives the file another one is not data.
      {206, "bytes 100-199/200", {.offset = 100, .total = 200}, RangeAnswer::data},
      {206, "bytes 100-199/*", {.offset = 100, .total = 200}, RangeAnswer::data},
      {206,
       "bytes 100-199/1000000000000000",
       {.offset = 100, .total = 200},
       RangeAnswer::wrong_length},
      {200,
       std::nullopt,
       {.offset = 0, .whole_file = true, .total = 200},
       RangeAnswer::data,
       "200"},
      {200,
       std::nullopt,
       {.offset = 0, .whole_file = true, .total = 200},
       RangeAnswer::wrong_length,
       "201"},
  };
  for (const auto& c : cases) {
    net::ResponseHead head{.status = c.status};
    if (c.content_range) head.headers.push_back({"Content-Range", *c.content_range});
    if (c.content_length) head.headers.push_back({"Content-Length", *c.content_length});
    EXPECT_EQ(judge_range_answer(head, c.request).answer, c.answer)
        << c.status << " " << c.content_range.value_or("-") << " @" << c.request.offset;
  }
}

// The end is inclusive, so 1200 to 2999 asks for 1800 bytes. As an end of 0 means open-ended, a
// request for the first byte alone can't be expressed. The largest 64-bit end must still be
// written out in full.
TEST(RangeAnswer, HeaderIsOpenEndedOnlyForAnEndOfZero) {
  EXPECT_EQ(range_header(0, 0), "bytes=0-");
  EXPECT_EQ(range_header(1200, 2999), "bytes=1200-2999");
  EXPECT_EQ(range_header(0, UINT64_MAX), "bytes=0-18446744073709551615");
}

}  // namespace
}  // namespace tessel::download
