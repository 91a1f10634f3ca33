// FileBounds: what is known of a file's size before its bytes are fetched.
#pragma once

#include <cstdint>
#include <optional>

namespace tessel::download {

struct FileBounds {
  std::optional<std::uint64_t> size;
  // The size is known from the feed and the server: an answer of another length, or a body past
  // it, fails the download.
  bool strict = false;
  // With no size known: the most that is written before the download fails.
  std::uint64_t ceiling = 0;
  // With no size known: the feed's size, 0 when it gives none (for the failure's text).
  std::uint64_t feed_size = 0;
};

}  // namespace tessel::download
