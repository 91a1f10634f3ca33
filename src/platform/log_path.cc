/*
 * Joins the platform's log folder and a file name without creating either: id a.b and name Demo
 * end in "a.b.installer/Demo Installer.log".
 */
#include "platform/log_path.h"

#include <string>

#include "platform/folders.h"

namespace tessel::platform {

Result<std::filesystem::path> log_file_path(const platform::Env& env, std::string_view app_id,
                                            std::string_view name) {
  auto folder = platform::log_dir(env, std::string(app_id) + ".installer");
  if (!folder) return folder.error();
  return *folder / (std::string(name) + " Installer.log");
}

}  // namespace tessel::platform
