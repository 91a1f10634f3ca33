// Staging the application: the installer archive is unpacked into the staging beside the
// application and checked; the commit (commit.h) swaps it in. Runs on an unpacking thread;
// 7-Zip blocks it until it ends.
#pragma once

#include <filesystem>
#include <string_view>

#include "install/extract.h"
#include "install/staging.h"
#include "util/result.h"

namespace tessel::install {

// Unpacks the archive into staging.app_unpacked() and moves the `<name>.app` it must hold to
// staging.app_fresh(). Nothing installed is touched.
Result<void> stage_app(const SevenZip& seven_zip, const std::filesystem::path& archive,
                       const Staging& staging, std::string_view name);

}  // namespace tessel::install
