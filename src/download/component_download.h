// download_componment: brings one component of the feed onto the disk and vouches for it with
// the feed's digest, in up to three tries. Blocking; runs on the component's own task.
#pragma once

#include <filesystem>
#include <string>

#include "download/download_file.h"
#include "download/download_progress.h"
#include "download/local_component.h"
#include "net/client_factory.h"
#include "parser/feed.h"
#include "parser/feed_cache.h"
#include "parser/feed_fetch.h"
#include "runtime/stop.h"

namespace tessel::download {

inline constexpr std::uint32_t kComponentTries = 3;
inline constexpr std::uint64_t kComponentTimeoutSeconds = 90;

// Where a component download gets its client and the fallback feed it may consult.
struct ComponentDownloadContext {
  net::ClientFactory make_client;
  parser::FeedCache& cache;
  DownloadLimits limits;
  parser::FeedLimits feed_limits;
  // Requested when the installation can no longer succeed: the transfer is aborted and no
  // further try is made.
  runtime::StopToken stop = {};
};

// Never fails: a component that could not be downloaded and checked comes back without a path.
// A component without a digest is accepted as first downloaded, unchecked; a digest of the
// fallback feed is taken only from an entry of the same version, and never an empty one.
LocalComponent download_componment(const parser::Component& component,
                                   const std::filesystem::path& directory,
                                   const std::string& fallback_url, const ProgressSender& progress,
                                   const ComponentDownloadContext& context);

}  // namespace tessel::download
