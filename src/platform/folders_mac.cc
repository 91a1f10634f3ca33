/*
 * Builds the macOS folder paths without creating them or checking that they exist; a failed home
 * lookup is passed on to the caller.
 */
#include "platform/folders.h"

namespace tessel::platform {

Result<std::filesystem::path> log_dir(const Env& env, std::string_view bundle_id) {
  auto home = home_dir(env);
  if (!home) return home.error();
  return *home / "Library/Logs" / bundle_id;
}

Result<std::filesystem::path> app_data_dir(const Env& env) {
  auto home = home_dir(env);
  if (!home) return home.error();
  return *home / "Library/Application Support";
}

// Shared by all users, so no home lookup is needed.
Result<std::filesystem::path> applications_dir(const Env&) {
  return std::filesystem::path("/Applications");
}

}  // namespace tessel::platform
