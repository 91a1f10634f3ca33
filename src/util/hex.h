// Hexadecimal text of bytes. Pure; any thread.
#pragma once

#include <span>
#include <string>

namespace tessel::util {

enum class HexCase { lower, upper };

// Two digits per byte, most significant first.
inline std::string to_hex(std::span<const unsigned char> bytes, HexCase letters = HexCase::lower) {
  const char* digits = letters == HexCase::lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0xF]);
  }
  return text;
}

}  // namespace tessel::util
