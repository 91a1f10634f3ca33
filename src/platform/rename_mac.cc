/*
 * Swaps two paths through renamex_np, giving an empty code on success and errno's generic-category
 * code otherwise.
 */
#include <stdio.h>

#include <cerrno>

#include "platform/rename.h"

namespace tessel::platform {

std::error_code exchange_entries(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0) return {};
  return {errno, std::generic_category()};
}

}  // namespace tessel::platform
