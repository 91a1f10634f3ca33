#include <iostream>

#include "feedtool/feed_command.h"

int main(int argc, char** argv) {
  return tessel::feedtool::run_feed_tool(std::vector<std::string>(argv, argv + argc), std::cout,
                                         std::cerr);
}
