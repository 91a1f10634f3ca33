// What an unpacked application bundle must be before it replaces the installed one: its
// executable (named by `CFBundleExecutable` in `Contents/Info.plist`, else the bundle's own
// name) present and executable. Reads files; any thread.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "install/archive_listing.h"
#include "util/result.h"

namespace tessel::install {

// `bundle` is `<name>.app` as unpacked; `entries` the installer archive's listing, which tells a
// zip that kept no Unix modes from one whose executable lost its run bit.
Result<void> check_app_bundle(const std::filesystem::path& bundle,
                              const std::vector<ArchiveEntry>& entries);

}  // namespace tessel::install
