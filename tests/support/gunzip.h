// Inflating gzip data in tests, checking it is one member that spans the whole input.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace tessel::testing {

// Inflates exactly one gzip member that must span the whole input.
inline std::string gunzip_single_member(const std::string& data) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  int status = Z_OK;
  while (status == Z_OK) {
    char buffer[65536];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the first member";
  inflateEnd(&stream);
  return out;
}

}  // namespace tessel::testing
