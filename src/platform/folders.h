// Per-user folders of the platform. The only code that knows where logs, data and applications
// live on each operating system; one implementation file per OS.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/env.h"
#include "util/result.h"

namespace tessel::platform {

// The user's home folder: $HOME, else the password database.
Result<std::filesystem::path> home_dir(const Env& env);

// Folder of the log files of the program with this bundle identifier.
Result<std::filesystem::path> log_dir(const Env& env, std::string_view bundle_id);

// Folder under which each product keeps its data folder.
Result<std::filesystem::path> app_data_dir(const Env& env);

// Folder that receives installed applications.
Result<std::filesystem::path> applications_dir(const Env& env);

}  // namespace tessel::platform
