/*
 * Prepares and locks the folders of one product, and settles a commit that an earlier run left
 * unfinished. Both entry points settle only while they hold the product's lock.
 * settle_earlier_commit creates no folder and keeps its lock in a local variable, whereas
 * prepare_product_folders makes the folders and hands the lock to its caller inside
 * ProductFolders.
 */
#include "install/product_folders.h"

#include <system_error>
#include <utility>

#include "install/app_data.h"
#include "install/commit_record.h"
#include "install/commit_recovery.h"
#include "install/staging.h"
#include "platform/folders.h"

namespace tessel::install {

namespace fs = std::filesystem;

namespace {

Result<RecordPlaces> record_places(const AppInfo& info, const platform::Env& env,
                                   const fs::path& product) {
  auto applications = platform::applications_dir(env);
  if (!applications) return applications.error();
  return RecordPlaces{.product = product, .applications = *applications, .name = info.name};
}

// An earlier installation this machine cannot put in order is not the release's fault.
Error unsettled(Error error) {
  error.kind = ErrorKind::machine;
  return error;
}

}  // namespace

Result<ProductFolders> prepare_product_folders(const AppInfo& info, const platform::Env& env,
                                               const SwapWithRights& with_rights) {
  auto product = get_appdata_dir(env, info.name);
  if (!product) return product.error();
  ProductFolders folders;
  auto made = make_dir_exist(*product, kPrivateFolderMode);
  if (!made) return made.error();
  folders.product = *made;
  auto lock = platform::FileLock::try_lock(folders.product / kInstallLockName);
  if (!lock) return lock.error();
  // Two outcomes are told apart: an error means the lock could not be tried, and an empty value
  // means another holder has it, which is reported as busy.
  if (!*lock) {
    return make_error("another installation of " + info.name + " is running", ErrorKind::busy);
  }
  folders.lock = std::move(*lock);
  folders.components = folders.product / info.app_id;
  auto cache = make_dir_exist(folders.product / "installer-cache", kPrivateFolderMode);
  if (!cache) return cache.error();
  folders.cache = *cache;
  auto places = record_places(info, env, folders.product);
  if (!places) return places.error();
  // Settled before the staging leftovers are removed below; if settling fails, the function
  // returns and they stay where they are.
  auto settled = settle_interrupted_commit(*places, EntryMoves::of_system(), with_rights);
  if (!settled) return unsettled(settled.error());
  remove_staging_leftovers(folders.cache, info.name);
  return folders;
}

Result<void> settle_earlier_commit(const AppInfo& info, const platform::Env& env,
                                   const SwapWithRights& with_rights) {
  auto product = get_appdata_dir(env, info.name);
  std::error_code ec;
  // A product without a folder or a record has nothing to settle, so the run goes on. When exists
  // fails it returns false, which counts as no record.
  if (!product || !fs::exists(*product / kCommitRecordName, ec)) return {};
  auto lock = platform::FileLock::try_lock(*product / kInstallLockName);
  if (!lock || !*lock) return {};  // its holder settles it
  auto places = record_places(info, env, *product);
  if (!places) return places.error();
  auto settled = settle_interrupted_commit(*places, EntryMoves::of_system(), with_rights);
  if (!settled) return unsettled(settled.error());
  return {};
}

}  // namespace tessel::install
