// download_part: one connection's share of a file. Takes pieces from the file's scheduler until
// none is left, fetching each with up to three tries that resume at its own offset, and stops a
// piece where the scheduler has cut it. Runs on its own task (the first connection on the
// file's caller); reports every written piece (its offset and length) to the file's
// ReceivedPieces.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "download/file_bounds.h"
#include "download/range_scheduler.h"
#include "download/received_pieces.h"
#include "download/shared_file.h"
#include "download/stall_budget.h"
#include "download/validator_watch.h"
#include "net/http_client.h"
#include "runtime/stop.h"
#include "util/mutex.h"

namespace tessel::download {

inline constexpr std::uint32_t kPartTries = 3;

// The length a server's first answer gave where the plan could not follow it: another length
// than the planned size, or none, for a whole body without one.
struct AnnouncedLength {
  std::optional<std::uint64_t> length;
};

// The first AnnouncedLength of a pass, shared by its connections.
class Relength {
 public:
  void note(std::optional<std::uint64_t> length) EXCLUDES(mutex_) {
    util::MutexLock lock(mutex_);
    if (!announced_) announced_ = AnnouncedLength{length};
  }
  // Set when the pass must start again, planned on the server's length.
  std::optional<AnnouncedLength> announced() const EXCLUDES(mutex_) {
    util::MutexLock lock(mutex_);
    return announced_;
  }

 private:
  mutable util::Mutex mutex_;
  std::optional<AnnouncedLength> announced_ GUARDED_BY(mutex_);
};

struct PartJob {
  std::shared_ptr<const net::HttpClient> client;
  std::string url;
  net::Headers extra_headers;
  std::shared_ptr<SharedFile> file;
  std::shared_ptr<ReceivedPieces> pieces;
  std::shared_ptr<RangeScheduler> scheduler;
  // Without a known size the first piece is open ("bytes=0-"), and its answer gives the length.
  FileBounds bounds;
  // Without a known size: fails with the reason when a length an answer gives is too long.
  std::function<Result<void>(std::uint64_t)> bounds_check;
  // Requested when another connection has failed, the length must be planned again, or the
  // download is cancelled.
  runtime::StopToken stop;
  // Stops the file's other connections without a failure (see Relength).
  std::function<void()> stop_pass;
  std::shared_ptr<Relength> relength;
  // The archive's stall budget, if it has one: once it is spent, no further try is made.
  std::shared_ptr<StallBudget> stall;
  // Judges every answer of a continued download; notes a fresh one's validator.
  std::shared_ptr<ValidatorWatch> validator;
};

// Succeeds once no piece is left for this connection and every piece it took is in the file;
// otherwise says which piece and why not, and leaves a reason worth showing with `pieces` when
// there is one. The caller stops the file's other connections when it fails.
Result<void> download_part(PartJob job);

}  // namespace tessel::download
