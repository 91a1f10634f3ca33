// Where a product's installer keeps its log file. The logger and the error report both ask
// here, so they always agree on the file.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/env.h"
#include "util/result.h"

namespace tessel::platform {

// "<log folder of <app_id>.installer>/<name> Installer.log".
Result<std::filesystem::path> log_file_path(const platform::Env& env, std::string_view app_id,
                                            std::string_view name);

}  // namespace tessel::platform
