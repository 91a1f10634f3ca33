/*
 * Turns the installer archive into a checked bundle at staging.app_fresh(). The steps are unpack,
 * find the bundle, check its executable and rename; with the rename last, a bundle that failed a
 * check never gets there. A failure returns at once and leaves the unpacked files in place.
 */
#include "install/app_replacement.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "install/app_bundle.h"
#include "install/app_data.h"
#include "log/log.h"
#include "util/os_error.h"

namespace tessel::install {

namespace fs = std::filesystem;

Result<void> stage_app(const SevenZip& seven_zip, const fs::path& archive, const Staging& staging,
                       std::string_view name) {
  // Only this run writes here.
  if (::mkdir(staging.app_unpacked().c_str(), kPrivateFolderMode) != 0) {
    log::error(log::kMain, "Failed to run installer");
    return util::os_error("cannot create " + staging.app_unpacked().string(), errno);
  }
  // A folder of its own inside the private one: unpacking writes its lists beside it.
  auto unpacked = staging.app_unpacked() / "unpacked";
  auto entries = extract_installer_archive(seven_zip, archive, unpacked);
  if (!entries) {
    return reworded(entries.error(), entries.message(),
                    "installer " + archive.string() + ": " + entries.error().full_text());
  }
  const std::string bundle_name = std::string(name) + ".app";
  auto bundle = unpacked / bundle_name;
  std::error_code ec;
  // The link itself is examined, so a symbolic link named like the bundle is refused.
  if (!fs::is_directory(fs::symlink_status(bundle, ec))) {
    log::error(log::kMain, "Failed to run installer");
    return make_error("the installer archive holds no " + bundle_name);
  }
  if (auto runnable = check_app_bundle(bundle, *entries); !runnable) {
    log::error(log::kMain, "Failed to run installer: {}", runnable.message());
    return runnable;
  }
  fs::rename(bundle, staging.app_fresh(), ec);
  if (ec) return util::fs_error("cannot move " + bundle.string(), ec);
  return {};
}

}  // namespace tessel::install
