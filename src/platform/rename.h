// Renames that replace one entry of a file system by another. One implementation file per OS
// where they differ. Any thread.
#pragma once

#include <filesystem>
#include <system_error>

namespace tessel::platform {

// Swaps two entries of one file system in a single step: at no moment is either name missing.
// Gives the system's error; exchange_unsupported() tells when the file system cannot do it.
std::error_code exchange_entries(const std::filesystem::path& a, const std::filesystem::path& b);

// The file system (or the system) has no atomic exchange; two renames must do.
bool exchange_unsupported(std::error_code error);

// The operation was refused for want of rights, which the administrator could grant.
bool lacks_permission(std::error_code error);

}  // namespace tessel::platform
