// Reads a feed document's text into a Config. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/feed.h"
#include "util/result.h"

namespace tessel::parser {

// Feeds are small; a body beyond this is not a feed, and neither is a text whose aliases expand
// it beyond this.
inline constexpr std::size_t kMaxFeedBytes = 16 * 1024 * 1024;
// No product is made of more components than this.
inline constexpr std::size_t kMaxComponents = 1000;
// Far more than a feed of kMaxComponents components has, far fewer than its size limit allows.
inline constexpr std::uint64_t kMaxFeedNodes = 100'000;

// Every listed key is required and matched exactly; other keys are skipped at any depth; a
// listed key given twice, a size that is not an unsigned 64-bit integer, and a role that cannot
// serve as a folder name fail the read, and so does a feed past kMaxFeedBytes or kMaxFeedNodes
// once its aliases are expanded, or one of more than kMaxComponents components. Errors name the key
// and its line and column.
Result<Config> read_feed(std::string_view text);

// A role is used as a folder name: it must not be empty, `.` or `..`, nor hold `/`, `\` or NUL.
bool is_safe_role(std::string_view role);

}  // namespace tessel::parser
