#include "app/options.h"

#include <algorithm>

namespace tessel::app {

bool debug_switch(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--debug"; });
}

}  // namespace tessel::app
