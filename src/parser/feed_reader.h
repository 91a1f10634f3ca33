// Reads a feed document's text into a Config. Pure; any thread.
#pragma once

#include <string_view>

#include "parser/feed.h"
#include "util/result.h"

namespace tessel::parser {

// Every listed key is required and matched exactly; other keys are skipped at any depth; a
// listed key given twice, a size that is not an unsigned 64-bit integer, and a role that cannot
// serve as a folder name fail the read. Errors name the key and its line and column.
Result<Config> read_feed(std::string_view text);

// A role is used as a folder name: it must not be empty, `.` or `..`, nor hold `/`, `\` or NUL.
bool is_safe_role(std::string_view role);

}  // namespace tessel::parser
