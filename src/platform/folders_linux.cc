#include "platform/folders.h"

namespace tessel::platform {
namespace {

// An XDG base folder: the variable when it holds an absolute path, else the fallback under home.
Result<std::filesystem::path> xdg_dir(const Env& env, std::string_view variable,
                                      std::string_view fallback) {
  if (auto value = env.get_non_empty(variable)) {
    std::filesystem::path path(*value);
    if (path.is_absolute()) return path;
  }
  auto home = home_dir(env);
  if (!home) return home.error();
  return *home / fallback;
}

}  // namespace

Result<std::filesystem::path> log_dir(const Env& env, std::string_view bundle_id) {
  auto state = xdg_dir(env, "XDG_STATE_HOME", ".local/state");
  if (!state) return state.error();
  return *state / bundle_id;
}

Result<std::filesystem::path> app_data_dir(const Env& env) {
  return xdg_dir(env, "XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> applications_dir(const Env& env) {
  auto home = home_dir(env);
  if (!home) return home.error();
  return *home / "Applications";
}

}  // namespace tessel::platform
