// Names that become one entry of a folder. Pure; any thread.
#pragma once

#include <string_view>

namespace tessel::util {

// One plain entry name: not empty, not "." or "..", without '/', '\' or NUL, so joining it to a
// folder can never leave that folder.
inline bool is_path_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace tessel::util
