// How paths and argument lists appear in log lines: a double-quoted string with quotes,
// backslashes and control characters escaped, and a bracketed list of such strings.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tessel::util {

// "/a/b \"c\"" for /a/b "c".
std::string quoted(std::string_view text);

// ["x", "-y"] for x and -y.
std::string quoted_list(std::span<const std::string> items);

}  // namespace tessel::util
