#include "download/download_file.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "download/download_part.h"
#include "download/file_name.h"
#include "download/prefix_digest.h"
#include "download/range_plan.h"
#include "download/range_scheduler.h"
#include "download/received_pieces.h"
#include "download/resume_record.h"
#include "download/validator_watch.h"
#include "log/log.h"
#include "platform/disk_space.h"
#include "runtime/task_group.h"
#include "util/quoted.h"
#include "util/redact.h"

namespace tessel::download {
namespace {

Error download_error() {
  return make_error(std::string(kDownloadError));
}

// Bytes the download may write at `path`: the free space, and what the file there holds now,
// since the download replaces it. No limit when the file system cannot be asked.
std::uint64_t room_for(const std::filesystem::path& path) {
  auto space = platform::disk_space(path.parent_path());
  if (!space) return std::numeric_limits<std::uint64_t>::max();
  std::error_code ec;
  auto existing = std::filesystem::file_size(path, ec);
  return space->available + (ec ? 0 : static_cast<std::uint64_t>(existing));
}

// What the feed and the server say of the size, as bounds of the download. The server's length
// plans the ranges; one other than the feed's is taken within length_bound and the room, and the
// digest then decides.
Result<FileBounds> bounds_of(std::string_view name, std::optional<std::uint64_t> announced,
                             std::uint64_t expected_size, const DownloadLimits& limits,
                             std::uint64_t room) {
  if (expected_size > 0 && announced == expected_size) {
    return FileBounds{.size = expected_size, .strict = true};
  }
  auto most = expected_size > 0 ? length_bound(expected_size, limits) : limits.ceiling_bytes;
  auto too_long = [&](std::uint64_t length) {
    auto what = expected_size > 0
                    ? "a file of " + std::to_string(expected_size) + " bytes in the feed may have"
                    : std::string("a download may have without a size in the feed");
    if (most > room) what = "bytes free for it";
    return make_error("the server announces " + std::to_string(length) + " bytes, more than the " +
                          std::to_string(std::min(most, room)) + " " + what,
                      most > room ? ErrorKind::machine : ErrorKind::release);
  };
  // A length of 0 is taken as none: an open range then asks for whatever there is.
  if (!announced || *announced == 0) {
    return FileBounds{.ceiling = std::min(most, room), .feed_size = expected_size};
  }
  if (*announced > std::min(most, room)) return too_long(*announced);
  if (expected_size > 0) {
    log::warn(log::kDownload, "{}: the server has {} bytes, the feed gives {}", name, *announced,
              expected_size);
  }
  return FileBounds{.size = *announced, .strict = expected_size > 0};
}

// Checks what the connections left on disk; gives the file's size.
Result<std::uint64_t> check_file(const std::filesystem::path& path,
                                 std::optional<std::uint64_t> expected) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return download_error();
  if (expected && size != *expected) {
    log::info(log::kDownload, "{} has {} bytes, expected {}", path.string(), size, *expected);
    return download_error();
  }
  return static_cast<std::uint64_t>(size);
}

// A digest that fails to start leaves the file to be hashed once it is complete.
std::unique_ptr<PrefixDigest> start_digest(std::string_view name,
                                           std::optional<util::DigestKind> kind,
                                           std::shared_ptr<const SharedFile> file,
                                           const runtime::StopToken& stop) {
  if (!kind) return nullptr;
  auto digest = PrefixDigest::start(*kind, std::move(file), stop);
  if (!digest) {
    log::debug(log::kDownload, "{}: no digest while downloading: {}", name, digest.message());
    return nullptr;
  }
  return std::move(*digest);
}

// One call of download_file: a pass that continues what an earlier call left, if anything, and
// a fresh one when there was nothing to continue or the file changed on the server; a fresh pass
// planned on the feed's size whose first answer gives another length is followed by one planned
// on the server's.
class FileDownload {
 public:
  FileDownload(std::string_view name, std::string_view url, std::filesystem::path path,
               std::uint64_t expected_size, std::shared_ptr<const net::HttpClient> client,
               const net::Headers& extra_headers, const ProgressSender& progress,
               const DownloadLimits& limits, const runtime::StopToken& cancel,
               std::optional<util::DigestKind> digest)
      : name_(name),
        url_(url),
        path_(std::move(path)),
        expected_size_(expected_size),
        client_(std::move(client)),
        extra_headers_(extra_headers),
        progress_(progress),
        limits_(limits),
        cancel_(cancel),
        digest_(digest) {}

  Result<DownloadedFile> run() {
    auto bounds = expected_size_ > 0
                      ? Result<FileBounds>(FileBounds{.size = expected_size_, .strict = true})
                      : bounds_for(std::nullopt);
    if (!bounds) return bounds.error();
    if (auto record = read_resume_record(path_, url_, expected_size_); record && bounds->strict) {
      log::info(log::kDownload, "continue download {}: {} of {} bytes are there", name_,
                record->written.total(), *bounds->size);
      auto continued = pass(*bounds, std::move(record));
      if (!changed_) return continued;
      log::info(log::kDownload, "{} changed on the server; download it again", name_);
    }
    remove_resume_record(path_);
    for (int passes = 1;; ++passes) {
      auto done = pass(*bounds, std::nullopt);
      auto announced = relength_;
      if (!announced || passes > 1) return done;
      relength_.reset();
      bounds = bounds_for(announced->length);
      if (!bounds) return bounds.error();
    }
  }

 private:
  // What the feed and the server say of the size, as bounds of a pass.
  Result<FileBounds> bounds_for(std::optional<std::uint64_t> announced) {
    auto bounds = bounds_of(name_, announced, expected_size_, limits_, room_for(path_));
    if (!bounds) log::info(log::kDownload, "download {} refused: {}", name_, bounds.message());
    return bounds;
  }

  // A failure leaves nothing in the folder: with no size known, a failed download could hold
  // gigabytes.
  Result<DownloadedFile> fail(Error error) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    remove_resume_record(path_);
    return error;
  }

  // What a cut connection or a stop leaves of a file whose validator is known stays for the
  // next call, which continues it.
  Result<DownloadedFile> keep_for_later(Error error, const FileBounds& bounds,
                                        const RangeScheduler& scheduler,
                                        const ValidatorWatch& watch) {
    auto validator = watch.validator();
    auto written = scheduler.written();
    if (!bounds.strict || bounds.size != expected_size_ || !validator || written.total() == 0) {
      return fail(std::move(error));
    }
    auto recorded = write_resume_record(
        path_, {.url = url_, .size = *bounds.size, .validator = *validator, .written = written});
    if (!recorded) {
      log::info(log::kDownload, "{}: cannot keep the partial file: {}", name_, recorded.message());
      return fail(std::move(error));
    }
    log::info(log::kDownload, "{}: {} of {} bytes kept to continue", name_, written.total(),
              *bounds.size);
    return error;
  }

  // How a pass shares the file among its connections.
  struct PassPlan {
    std::shared_ptr<RangeScheduler> scheduler;
    std::uint32_t connections = 0;
    net::Headers headers;
  };

  // A continued pass fetches only the gaps, each shared by the connections as a whole file would
  // be, and only from the same version of the file.
  PassPlan plan_pass(const FileBounds& bounds, const std::optional<ResumeRecord>& resume) const {
    PassPlan plan{.headers = extra_headers_};
    if (resume) {
      std::vector<PlannedPiece> missing;
      for (auto [start, end] : resume->written.missing(*bounds.size)) {
        for (const auto& piece : plan_pieces(end - start, limits_.pieces)) {
          missing.push_back({.start = start + piece.start, .end = start + piece.end});
        }
      }
      plan.scheduler = std::make_shared<RangeScheduler>(*bounds.size, missing, limits_.pieces);
      plan.connections = connections_for(missing, limits_.pieces);
      plan.headers.push_back({"If-Range", resume->validator});
    } else {
      plan.scheduler = std::make_shared<RangeScheduler>(bounds.size, limits_.pieces);
      plan.connections = connections_for(plan_pieces(bounds.size, limits_.pieces), limits_.pieces);
    }
    log::debug(log::kDownload, "{} total_size is: {}, connections: {}", util::redact_url(url_),
               bounds.size.value_or(0), plan.connections);
    return plan;
  }

  // What an earlier call left counts as received, for the progress and the digest.
  static Result<void> replay(ReceivedPieces& pieces, const ResumeRecord& resume) {
    for (const auto& [start, end] : resume.written.ranges()) {
      if (auto sent = pieces.written({.offset = start, .length = end - start}); !sent) return sent;
    }
    return {};
  }

  // Starts every connection but the first, which runs on the caller's thread. False when one
  // could not start: the group has failed.
  static bool spawn_connections(runtime::TaskGroup& group, const PartJob& common,
                                std::uint32_t connections) {
    for (std::uint32_t index = 1; index < connections; ++index) {
      if (!group.spawn([job = common]() mutable { return download_part(std::move(job)); })) {
        return false;
      }
    }
    return true;
  }

  Result<DownloadedFile> pass(const FileBounds& bounds, std::optional<ResumeRecord> resume) {
    auto plan = plan_pass(bounds, resume);
    auto file = resume ? SharedFile::open_existing(path_) : SharedFile::create(path_);
    if (!file) {
      log::info(log::kDownload, "download {} failed: {}", name_, file.message());
      return fail(reworded(file.error(), std::string(kDownloadError)));
    }

    // A cancelled installation, or a connection that fails, stops every connection at once,
    // mid-transfer included.
    runtime::TaskGroup group(cancel_);
    runtime::StopCallback release(group.stop_token(),
                                  [scheduler = plan.scheduler] { scheduler->release_waiters(); });
    auto pieces = std::make_shared<ReceivedPieces>(
        name_, progress_, start_digest(name_, digest_, *file, group.stop_token()),
        group.stop_token());
    if (resume) {
      if (auto replayed = replay(*pieces, *resume); !replayed) return fail(replayed.error());
    }
    auto watch = std::make_shared<ValidatorWatch>(
        resume ? std::optional<std::string>(resume->validator) : std::nullopt);
    auto relength = std::make_shared<Relength>();
    PartJob common{.client = client_,
                   .url = url_,
                   .extra_headers = plan.headers,
                   .file = *file,
                   .pieces = pieces,
                   .scheduler = plan.scheduler,
                   .bounds = bounds,
                   .bounds_check = [this](std::uint64_t length) -> Result<void> {
                     auto checked =
                         bounds_of(name_, length, expected_size_, limits_, room_for(path_));
                     if (!checked) return checked.error();
                     return {};
                   },
                   .stop = group.stop_token(),
                   .stop_pass = [&group] { group.request_stop(); },
                   .relength = relength,
                   .stall = limits_.stall,
                   .validator = watch};
    if (!spawn_connections(group, common, plan.connections)) {
      return fail(group.join().error());
    }
    if (auto done = download_part(common); !done) group.fail(done.error());
    auto joined = group.join();

    if (auto announced = relength->announced()) {
      log::info(log::kDownload, "{}: the server's first answer gives {} bytes, planned {}", name_,
                announced->length ? std::to_string(*announced->length) : std::string("no length"),
                bounds.size.value_or(0));
      relength_ = *announced;
      return fail(download_error());
    }
    if (watch->changed()) {
      changed_ = true;
      return fail(make_error("the file changed on the server"));
    }
    if (!joined || !plan.scheduler->complete()) {
      return incomplete(joined, bounds, *plan.scheduler, *pieces, *watch);
    }
    return complete(bounds, *plan.scheduler, *pieces, **file);
  }

  // A pass that ended without the whole file: what stays for the next call, or why it failed.
  Result<DownloadedFile> incomplete(const Result<void>& joined, const FileBounds& bounds,
                                    const RangeScheduler& scheduler, const ReceivedPieces& pieces,
                                    const ValidatorWatch& watch) {
    log::info(log::kDownload, "download {} failed: {}", name_,
              joined ? std::string("the file is incomplete") : joined.message());
    if (cancel_.stop_requested()) {
      return keep_for_later(make_error("download cancelled"), bounds, scheduler, watch);
    }
    if (auto reason = pieces.reason()) return fail(*reason);
    auto error = joined ? download_error() : joined.error();
    return keep_for_later(std::move(error), bounds, scheduler, watch);
  }

  // The whole file: its size checked, with the digest computed as it arrived, if any.
  Result<DownloadedFile> complete(const FileBounds& bounds, const RangeScheduler& scheduler,
                                  ReceivedPieces& pieces, const SharedFile& file) {
    remove_resume_record(path_);
    auto size = check_file(path_, scheduler.size());
    if (!size) return fail(size.error());
    if (!bounds.size && expected_size_ > 0 && *size != expected_size_) {
      log::warn(log::kDownload, "{}: the server had {} bytes, the feed gives {}", name_, *size,
                expected_size_);
    }
    DownloadedFile done{.path = path_.string()};
    // The digest vouches for the file at the path only if nothing has replaced it there.
    if (auto* hashing = pieces.digest(); hashing && file.is_at(path_)) {
      auto computed = hashing->finish(*size);
      if (computed) {
        done.digest = std::move(*computed);
      } else {
        log::debug(log::kDownload, "{}: no digest while downloading: {}", name_,
                   computed.message());
      }
    }
    return done;
  }

  const std::string name_;
  const std::string url_;
  const std::filesystem::path path_;
  const std::uint64_t expected_size_;
  const std::shared_ptr<const net::HttpClient> client_;
  const net::Headers& extra_headers_;
  const ProgressSender& progress_;
  const DownloadLimits& limits_;
  const runtime::StopToken& cancel_;
  const std::optional<util::DigestKind> digest_;
  // Set by a pass whose first answer gave a length the plan could not follow.
  std::optional<AnnouncedLength> relength_;
  bool changed_ = false;
};

}  // namespace

std::uint64_t length_bound(std::uint64_t feed_size, const DownloadLimits& limits) {
  auto twice = feed_size > std::numeric_limits<std::uint64_t>::max() / 2
                   ? std::numeric_limits<std::uint64_t>::max()
                   : 2 * feed_size;
  auto margin = feed_size > std::numeric_limits<std::uint64_t>::max() - limits.size_margin_bytes
                    ? std::numeric_limits<std::uint64_t>::max()
                    : feed_size + limits.size_margin_bytes;
  return std::max(twice, margin);
}

Result<DownloadedFile> download_file(
    std::string_view name, std::string_view url, std::uint64_t expected_size,
    const std::filesystem::path& directory, std::shared_ptr<const net::HttpClient> client,
    const net::Headers& extra_headers, const ProgressSender& progress, const DownloadLimits& limits,
    const runtime::StopToken& cancel, std::optional<util::DigestKind> digest) {
  auto file_name = get_file_name(url);
  if (!file_name)
    return make_error("cannot download " + util::redact_url(url) + ": " + file_name.message());
  if (file_name->empty()) return make_error("the url " + util::redact_url(url) + " names no file");
  auto path = directory / *file_name;
  log::info(log::kDownload, "start download {} to {}", name, util::quoted(path.string()));
  return FileDownload(name, url, path, expected_size, std::move(client), extra_headers, progress,
                      limits, cancel, digest)
      .run();
}

}  // namespace tessel::download
