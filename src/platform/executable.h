// Where the running installer's own executable lies; programs shipped with it sit beside it.
// One implementation file per OS. Any thread.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace tessel::platform {

// The folder holding the running executable.
Result<std::filesystem::path> executable_dir();

}  // namespace tessel::platform
