/*
 * Decides whether an unpacked application could be started, and explains the failure when it could
 * not. The executable's name comes from the bundle's Info.plist and its state from the disk; the
 * archive's listing is consulted only when the run bit is missing, to tell the two causes apart.
 */
#include "install/app_bundle.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "install/archive_rules.h"
#include "install/info_plist.h"
#include "util/path_component.h"
#include "util/quoted.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;

std::string executable_name(const fs::path& bundle) {
  auto named = bundle_plist_string(bundle, "CFBundleExecutable");
  // A name that is not a single path component is passed over, so the lookup cannot leave
  // Contents/MacOS; the fallback for Demo.app is Demo.
  if (named && util::is_path_component(*named)) return *named;
  return bundle.stem().string();
}

// The listing's entry at `relative` (as the archive spells it, `/` between segments).
const ArchiveEntry* listed(const std::vector<ArchiveEntry>& entries, const fs::path& relative) {
  auto wanted = relative.generic_string();
  auto found = std::find_if(entries.begin(), entries.end(), [&wanted](const ArchiveEntry& entry) {
    std::string joined;
    for (auto segment : path_segments(entry.path)) {
      // Joined again with single slashes, so the segments alone decide the match.
      if (!joined.empty()) joined += '/';
      joined += segment;
    }
    return joined == wanted;
  });
  return found == entries.end() ? nullptr : &*found;
}

}  // namespace

Result<void> check_app_bundle(const fs::path& bundle, const std::vector<ArchiveEntry>& entries) {
  auto relative = fs::path("Contents") / "MacOS" / executable_name(bundle);
  auto shown = util::quoted((bundle.filename() / relative).generic_string());
  struct stat info {};
  // A link to the executable counts as what it points at, as when the system starts it.
  if (::stat((bundle / relative).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return make_error("the application holds no executable " + shown);
  }
  if ((info.st_mode & S_IXUSR) != 0) return {};
  // Listing paths start at the archive's root, so the bundle's own folder name goes in front:
  // Demo.app/Contents/MacOS/Demo.
  const auto* entry = listed(entries, bundle.filename() / relative);
  // An executable not found in the listing gets the run-bit message below.
  if (entry && !entry->mode) {
    return make_error("the application's executable " + shown +
                      " cannot run: the zip kept no Unix modes, as zips made with MS-DOS "
                      "attributes (Windows' \"Send to compressed folder\", a zip library left "
                      "at its defaults) do not; make it with `zip -y -r` or `ditto -c -k "
                      "--keepParent`");
  }
  return make_error("the application's executable " + shown +
                    " cannot run: it was archived without its run bit (chmod +x before zipping)");
}

}  // namespace tessel::install
