// The per-user product data folder, under the platform's application data folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/env.h"
#include "util/result.h"

namespace tessel::install {

// "<application data folder>/<name>". Nothing is created.
Result<std::filesystem::path> get_appdata_dir(const platform::Env& env, std::string_view name);

}  // namespace tessel::install
