#include "download/download_file.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "download/download_part.h"
#include "download/file_name.h"
#include "download/prefix_digest.h"
#include "download/range_plan.h"
#include "download/received_pieces.h"
#include "log/log.h"
#include "net/failure_cause.h"
#include "platform/disk_space.h"
#include "runtime/task_group.h"
#include "util/quoted.h"
#include "util/redact.h"

namespace tessel::download {
namespace {

Error download_error() {
  return make_error(std::string(kDownloadError));
}

// The announced size: nothing when absent or not a decimal number; an error when negative.
Result<std::optional<std::uint64_t>> content_length(const net::ResponseHead& head) {
  auto value = head.header("content-length");
  if (!value) return std::optional<std::uint64_t>();
  std::int64_t length = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size()) {
    return std::optional<std::uint64_t>();
  }
  if (length < 0) return download_error();
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(length));
}

// Asks for the file and reads only the response head.
Result<std::optional<std::uint64_t>> probe_size(const net::HttpClient& client, std::string_view url,
                                                const net::Headers& extra_headers,
                                                const runtime::StopToken& cancel) {
  Error last_failure = download_error();
  for (std::uint32_t failures = 0; failures < kProbeTries && !cancel.stop_requested();) {
    std::optional<net::ResponseHead> head;
    net::StreamHandlers handlers{.on_head =
                                     [&head](const net::ResponseHead& h) {
                                       head = h;
                                       return false;
                                     },
                                 .on_body = [](std::string_view) { return false; }};
    auto sent =
        client.stream({.url = std::string(url), .headers = extra_headers}, handlers, cancel);
    if (!head) {
      if (!sent) last_failure = sent.error();
      ++failures;
      log::debug(log::kDownload, "get total size error {}, retries: {}", util::redact_url(url),
                 failures);
      continue;
    }
    if (head->status < 200 || head->status > 299) {
      return make_error("the server answered " + net::status_text(head->status));
    }
    return content_length(*head);
  }
  return last_failure;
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
    return FileBounds{.size_known = true, .size = expected_size, .strict = true};
  }
  auto most = expected_size > 0 ? length_bound(expected_size, limits) : limits.ceiling_bytes;
  auto too_long = [&](std::uint64_t length) {
    auto what = expected_size > 0
                    ? "a file of " + std::to_string(expected_size) + " bytes in the feed may have"
                    : std::string("a download may have without a size in the feed");
    if (most > room) what = "bytes free for it";
    return make_error("the server announces " + std::to_string(length) + " bytes, more than the " +
                      std::to_string(std::min(most, room)) + " " + what);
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
  return FileBounds{.size_known = true, .size = *announced, .strict = expected_size > 0};
}

// Checks what the range tasks left on disk; gives the file's size.
Result<std::uint64_t> check_file(const std::filesystem::path& path, const FileBounds& bounds) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return download_error();
  if (bounds.size_known && size != bounds.size) {
    log::info(log::kDownload, "{} has {} bytes, expected {}", path.string(), size, bounds.size);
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

// Why the ranges did not all complete.
enum class RangesEnd { complete, range_failed, no_thread };

// Fetches every planned range into the file, the first on this thread, and waits for all of
// them. The first range to fail stops the others.
RangesEnd fetch_ranges(runtime::TaskGroup& ranges, const PartJob& common, const RangePlan& plan,
                       Error& no_thread) {
  for (std::size_t index = 1; index < plan.ranges.size(); ++index) {
    PartJob job = common;
    job.range = plan.ranges[index];
    if (!ranges.spawn([job = std::move(job)]() mutable { return download_part(std::move(job)); })) {
      no_thread = ranges.join().error();
      return RangesEnd::no_thread;
    }
  }
  PartJob first = common;
  first.range = plan.ranges.front();
  if (auto done = download_part(std::move(first)); !done) ranges.fail(done.error());
  if (auto joined = ranges.join(); !joined) return RangesEnd::range_failed;
  return RangesEnd::complete;
}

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

  auto announced = probe_size(*client, url, extra_headers, cancel);
  if (!announced) {
    // A stop during the probe ends the download as one during the ranges does.
    if (cancel.stop_requested()) return make_error("download cancelled");
    return announced.error();
  }
  auto bounds = bounds_of(name, *announced, expected_size, limits, room_for(path));
  if (!bounds) {
    log::info(log::kDownload, "download {} refused: {}", name, bounds.message());
    return bounds.error();
  }

  // A download that fails leaves nothing in the folder: with no size known, a failed one could
  // hold gigabytes.
  auto fail = [&path](Error error) -> Result<DownloadedFile> {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return error;
  };
  auto plan = plan_ranges(bounds->size_known ? bounds->size : 0);
  log::debug(log::kDownload, "{} total_size is: {}, parts is: {}, part_size is: {}",
             util::redact_url(url), bounds->size, plan.parts, plan.part_size);
  auto file = SharedFile::create(path);
  if (!file) {
    log::info(log::kDownload, "download {} failed: {}", name, file.message());
    return fail(download_error());
  }

  // A cancelled installation, or a range that fails, stops every range at once, mid-transfer
  // included.
  runtime::TaskGroup ranges(cancel);
  auto pieces = std::make_shared<ReceivedPieces>(
      std::string(name), progress, start_digest(name, digest, *file, ranges.stop_token()),
      ranges.stop_token());
  PartJob common{.client = client,
                 .url = std::string(url),
                 .extra_headers = extra_headers,
                 .file = *file,
                 .pieces = pieces,
                 .bounds = *bounds,
                 .whole_file = plan.parts == 1,
                 .stop = ranges.stop_token(),
                 .stall = limits.stall};
  Error no_thread;
  switch (fetch_ranges(ranges, common, plan, no_thread)) {
    case RangesEnd::complete:
      break;
    case RangesEnd::no_thread:
      return fail(no_thread);
    case RangesEnd::range_failed:
      log::info(log::kDownload, "download {} failed: {}", name, ranges.join().message());
      if (cancel.stop_requested()) return fail(make_error("download cancelled"));
      if (auto reason = pieces->reason()) return fail(*reason);
      return fail(ranges.join().error());
  }
  auto size = check_file(path, *bounds);
  if (!size) return fail(size.error());
  if (!bounds->size_known && expected_size > 0 && *size != expected_size) {
    log::warn(log::kDownload, "{}: the server had {} bytes, the feed gives {}", name, *size,
              expected_size);
  }
  DownloadedFile done{.path = path.string()};
  // The digest vouches for the file at the path only if nothing has replaced it there.
  if (auto* hashing = pieces->digest(); hashing && (*file)->is_at(path)) {
    auto computed = hashing->finish(*size);
    if (computed) {
      done.digest = std::move(*computed);
    } else {
      log::debug(log::kDownload, "{}: no digest while downloading: {}", name, computed.message());
    }
  }
  return done;
}

}  // namespace tessel::download
