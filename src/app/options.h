// Command-line switches read at start-up.
#pragma once

#include <string>
#include <vector>

namespace tessel::app {

// On when any argument, the program path included, is exactly "--debug".
bool debug_switch(const std::vector<std::string>& args);

}  // namespace tessel::app
