/*
 * Swaps two paths with renameat2, resolving relative ones against the current folder, and returns
 * errno as a generic-category code.
 */
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "platform/rename.h"

namespace tessel::platform {

std::error_code exchange_entries(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  return {errno, std::generic_category()};
}

}  // namespace tessel::platform
