// The per-user product data folder, under the platform's application data folder, and the
// helper that makes the installer's folders exist. Any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "platform/env.h"
#include "util/result.h"

namespace tessel::install {

// "<application data folder>/<name>". Nothing is created.
Result<std::filesystem::path> get_appdata_dir(const platform::Env& env, std::string_view name);

// The file in the product data folder whose lock an installation holds for its whole run.
inline constexpr std::string_view kInstallLockName = "installer.lock";

// Permission bits of the folders that only the user may enter: the product data folder (and with
// it everything below) and the download cache.
inline constexpr mode_t kPrivateFolderMode = 0700;

// Creates `path` with every missing parent unless something already answers to that name
// (a folder or not). `path` itself gets `mode` (before the umask), its parents 0777. Where `mode`
// keeps the group or others from writing, a folder found at the name loses the write bits `mode`
// does not give, and a symbolic link at the name is refused, never followed. Gives the same path
// back.
Result<std::filesystem::path> make_dir_exist(const std::filesystem::path& path, mode_t mode = 0777);

}  // namespace tessel::install
