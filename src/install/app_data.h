// The per-user product data folder, under the platform's application data folder, and the
// helper that makes the installer's folders exist. Any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/env.h"
#include "util/result.h"

namespace tessel::install {

// "<application data folder>/<name>". Nothing is created.
Result<std::filesystem::path> get_appdata_dir(const platform::Env& env, std::string_view name);

// Creates `path` with every missing parent unless something already answers to that name
// (a folder or not). Gives the same path back.
Result<std::filesystem::path> make_dir_exist(const std::filesystem::path& path);

}  // namespace tessel::install
