#include "install/app_data.h"

#include "platform/folders.h"

namespace tessel::install {

Result<std::filesystem::path> get_appdata_dir(const platform::Env& env, std::string_view name) {
  auto base = platform::app_data_dir(env);
  if (!base) return make_error("Could not find app data directory");
  return *base / name;
}

}  // namespace tessel::install
