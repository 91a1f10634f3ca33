// How a case-insensitive file system that stores names decomposed (macOS's default) tells names
// apart: two names with the same fold are one entry there ("README" and "readme", "é" composed
// and decomposed). Covers ASCII, the precomposed Latin letters, Greek and Cyrillic; other
// characters compare as they are. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tessel::util {

// The name decomposed and in small letters; bytes that are not UTF-8 are kept as they are.
std::string fold_name(std::string_view name);

}  // namespace tessel::util
