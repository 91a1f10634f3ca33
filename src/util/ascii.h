// ASCII-only text helpers for protocol text (headers, media types, URL schemes), where case
// folding must not depend on the locale. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessel::util {

// Space, tab, carriage return and line feed.
inline constexpr std::string_view kAsciiSpace = " \t\r\n";

inline constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII capitals made small.
inline std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// `text` without leading and trailing ASCII space.
inline constexpr std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(kAsciiSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kAsciiSpace) - first + 1);
}

inline constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

inline constexpr bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace tessel::util
