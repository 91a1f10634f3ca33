// ProductFolders: where one installation of a product keeps its files, and the product's lock,
// held for the whole run so that one installation of a product runs at a time.
#pragma once

#include <filesystem>
#include <optional>

#include "install/app_info.h"
#include "install/commit_recovery.h"
#include "platform/env.h"
#include "platform/file_lock.h"
#include "util/result.h"

namespace tessel::install {

struct ProductFolders {
  std::filesystem::path product;     // the product data folder
  std::filesystem::path components;  // made once the gate opens
  std::filesystem::path cache;       // the download cache
  std::optional<platform::FileLock> lock;
};

// The product data folder first, then its lock, and only then the cache inside it: a second
// installer of the product stops before touching the cache or the components. Under the lock, a
// commit that an earlier run left unfinished is settled and that run's staging goes.
// An application swap made with administrator rights is finished through `with_rights`.
Result<ProductFolders> prepare_product_folders(const AppInfo& info, const platform::Env& env,
                                               const SwapWithRights& with_rights);

// A commit that was cut short is settled before anything else, even when this run goes no
// further; left to the lock's holder when another installation runs.
Result<void> settle_earlier_commit(const AppInfo& info, const platform::Env& env,
                                   const SwapWithRights& with_rights);

}  // namespace tessel::install
