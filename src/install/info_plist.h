// Reading one text value from an application's Info.plist, in either of the forms bundles ship
// it in: XML or binary ("bplist00"). Only the top-level dictionary is looked at. Pure; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::install {

// The string value of `key` in the top-level dictionary; absent when the document cannot be
// read, has no such key, or the value is not a string.
std::optional<std::string> plist_string(std::string_view document, std::string_view key);

// The same from the Info.plist of the application `bundle`; absent also when the file is missing,
// is not a plain file or is too large for one.
std::optional<std::string> bundle_plist_string(const std::filesystem::path& bundle,
                                               std::string_view key);

}  // namespace tessel::install
