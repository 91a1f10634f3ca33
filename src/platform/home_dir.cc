/*
 * Takes HOME as it stands, even if relative, before trying the password entry of the real user id.
 */
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/folders.h"

namespace tessel::platform {

Result<std::filesystem::path> home_dir(const Env& env) {
  if (auto home = env.get_non_empty("HOME")) return std::filesystem::path(*home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A missing entry also returns 0, with found left null, so both are tested. The strings lie in
  // buffer, so the path must copy them.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return make_error("could not determine the home folder");
}

}  // namespace tessel::platform
