// Formats one record as "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message\n" in UTC. Control
// characters of the target and the message are escaped ("\n", "\u{1b}"): a record is one line.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "log/log.h"

namespace tessel::log {

std::string_view level_name(Level level);

void append_line(std::string& out, std::chrono::system_clock::time_point time, Level level,
                 std::string_view target, std::string_view message);

}  // namespace tessel::log
