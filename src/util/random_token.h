// Sixteen random hex digits for names that two runs or writers must never share. Any thread.
#pragma once

#include <cstdio>
#include <random>
#include <string>

namespace tessel::util {

inline std::string random_token() {
  std::random_device random;
  char token[17];
  std::snprintf(token, sizeof token, "%08x%08x", random(), random());
  return token;
}

}  // namespace tessel::util
