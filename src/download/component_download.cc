/*
 * Gets one component's archive from the cache or the network and accepts it by digest. The
 * expected digest is shared by all the tries: it starts as the feed's and gives way to the
 * fallback feed's once two tries in a row compute the same wrong value. Along the way the latest
 * reason for failure is remembered, and the run ends by turning path, digest and reason into the
 * returned record.
 */
#include "download/component_download.h"

#include <fmt/format.h>

#include "download/download_file.h"
#include "download/file_name.h"
#include "log/log.h"
#include "net/http_client.h"
#include "parser/feed_fetch.h"
#include "util/ascii.h"
#include "util/digest.h"
#include "util/redact.h"

namespace tessel::download {
namespace {

std::string digest_of(const std::string& path, util::DigestKind kind) {
  // A failed computation becomes an empty string: its reason is dropped and the caller goes on to
  // compare.
  auto computed = util::calc_digest(path, kind);
  return computed ? *computed : std::string();
}

// One component's tries, with the digest it currently expects.
class ComponentDownload {
 public:
  ComponentDownload(const parser::Component& component, const std::filesystem::path& directory,
                    const std::string& fallback_url, const ProgressSender& progress,
                    const ComponentDownloadContext& context)
      : component_(component),
        directory_(directory),
        fallback_url_(fallback_url),
        progress_(progress),
        context_(context),
        expected_(component.md5) {}

  LocalComponent run() {
    LocalComponent record{.role = component_.role,
                          .version = component_.version,
                          .md5 = component_.md5,
                          .size = component_.size};
    if (expected_.empty()) log::warn(log::kMain, "{} has no digest: not checked", component_.role);
    // One client serves every try and the request to the fallback feed.
    auto client = context_.make_client(kComponentTimeoutSeconds);
    if (!client) {
      log::error(log::kMain, "Failed to build request client: {}", client.message());
      cause_ = client.error();
    } else {
      record.path = try_downloads(*client);
    }
    // The tries may have replaced the feed's digest with the fallback feed's; the record carries
    // the one last expected.
    record.md5 = expected_;
    // A stop before any try has failed leaves no cause: the record then has neither a path nor a
    // failure text.
    if (!record.path && cause_) {
      record.failure = fmt::format("{} {}: {}", component_.role, util::redact_url(component_.url),
                                   cause_->message);
      record.failure_kind = cause_->kind;
    }
    log::info(log::kMain, "end download component {}", component_.role);
    return record;
  }

 private:
  // An archive an earlier run downloaded and checked, still in the cache as the feed describes
  // it, is used as it is.
  std::optional<std::string> checked_in_cache(const std::string& request_url) const {
    // Without a digest nothing ties a file of that name to this component, so it is downloaded
    // again.
    if (expected_.empty()) return std::nullopt;
    auto name = get_file_name(request_url);
    if (!name || name->empty()) return std::nullopt;
    auto path = directory_ / *name;
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link under the archive's name is not
    // taken for a cached file.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
      return std::nullopt;
    }
    auto size = std::filesystem::file_size(path, ec);
    // The cheap size comparison comes before reading the whole file for its digest. A feed size of
    // 0 counts as unknown and skips it.
    if (ec || (component_.size > 0 && size != component_.size)) return std::nullopt;
    auto expected = util::read_feed_digest(expected_);
    if (!util::digest_matches(expected, digest_of(path.string(), expected.kind))) {
      return std::nullopt;
    }
    // No transfer will report progress for this component, so the whole size is sent in one step.
    // The result is ignored: a failed send does not reject a checked file.
    log::info(log::kMain, "{} is in the download cache, checked: {}", component_.role,
              path.string());
    (void)progress_.send({component_.role, size}, context_.stop);
    return path.string();
  }

  std::optional<std::string> try_downloads(const std::shared_ptr<net::HttpClient>& client) {
    // The url has the same form as in the tries below, so the file name derived from it is the one
    // download_file writes to.
    if (auto cached = checked_in_cache(component_.url + "?t=" + component_.version)) {
      return cached;
    }
    std::string last_digest;
    // One budget for every try: a stalling server costs the archive that much, however often
    // it is tried.
    auto limits = context_.limits;
    // limits is a copy, so this budget is shared by this component's tries and not with other
    // components.
    limits.stall =
        std::make_shared<StallBudget>(limits.stall_budget, limits.stall_floor_bytes_per_second);
    for (std::uint32_t attempt = 1; attempt <= kComponentTries; ++attempt) {
      log::debug(log::kMain, "try download {}/3 {}", attempt, component_.role);
      auto request_url = component_.url + "?t=" + component_.version;
      if (context_.stop.stop_requested()) return std::nullopt;
      // Giving up here sets no new cause: the record reports what the previous try left in cause_.
      if (limits.stall->spent()) {
        log::error(log::kMain, "{} is given up: {}", component_.role, limits.stall->reason());
        return std::nullopt;
      }
      // An empty digest is none: the archive is not checked.
      auto expected =
          expected_.empty() ? std::nullopt : std::optional(util::read_feed_digest(expected_));
      auto kind = expected ? std::optional(expected->kind) : std::nullopt;
      // Given a digest kind, download_file can hash the bytes as they arrive, which saves a second
      // read of the archive.
      auto file = download_file(component_.role, request_url, component_.size, directory_, client,
                                {}, progress_, limits, context_.stop, kind);
      if (!file) {
        log::error(log::kMain, "Failed to download {}/3 {}: {}", attempt,
                   util::redact_url(component_.url), file.message());
        // An error that comes with a stop is not recorded as a cause; one from an earlier try
        // stays.
        if (!context_.stop.stop_requested()) cause_ = file.error();
        // A cut transfer may have left a partial file with its resume record, which the next try
        // continues since url and size are the same.
        continue;
      }
      if (!kind) return file->path;  // nothing to check it against
      // The file is read again only when its digest could not be computed as it was written.
      auto computed = file->digest ? *file->digest : digest_of(file->path, expected->kind);
      if (util::digest_matches(*expected, computed)) return file->path;
      log::info(log::kMain, "{} md5 not match: {} != {}", component_.role, computed, expected_);
      cause_ =
          make_error(fmt::format("digest mismatch: expected {}, computed {}", expected_, computed));
      // A new wrong digest may be a damaged transfer, so the archive is fetched again. Digests A,
      // A reach the fallback feed on the second try, and A, B, B on the third; A, B, A never do.
      // An empty digest never counts as a repeat.
      if (last_digest.empty() || last_digest != computed) {
        last_digest = computed;
        continue;
      }
      // The same wrong digest twice: suspect the feed and ask the fallback feed.
      if (context_.stop.stop_requested()) return std::nullopt;
      auto alternate =
          parser::get_alternate_component(*client, fallback_url_, component_.role, context_.cache,
                                          context_.feed_limits, context_.stop);
      if (alternate && (alternate->version != component_.version || alternate->md5.empty())) {
        // Another version's digest would let an older archive in; an empty one would let
        // anything in.
        log::info(log::kMain,
                  "alternate {}: version {}, digest \"{}\"; wanted version {} with a digest",
                  component_.role, alternate->version, alternate->md5, component_.version);
        // Turning an unusable entry into an error lets the branch below treat it like a failed
        // request.
        alternate =
            make_error(alternate->md5.empty()
                           ? fmt::format("the fallback feed gives {} no digest", component_.role)
                           : fmt::format("the fallback feed has {} {}, not {}", component_.role,
                                         alternate->version, component_.version));
      }
      if (!alternate) {
        log::error(log::kMain, "get md5 from alternate url error");
        // cause_ is certain to hold a value here, since the mismatch above has just set it.
        cause_->message += fmt::format(", twice; the fallback feed gave no other digest: {}",
                                       alternate.error().full_text());
        return std::nullopt;
      }
      log::info(log::kMain, "{} get md5 from alternate url: {}", component_.role, alternate->md5);
      // Later tries and the returned record use this digest from here on.
      expected_ = alternate->md5;
      // The file in hand may be the right one, and the feed's digest the wrong one.
      auto fallback_digest = util::read_feed_digest(expected_);
      // The digest in hand serves again if the kinds agree; otherwise the file is hashed anew with
      // the fallback's kind.
      auto recomputed = fallback_digest.kind == expected->kind
                            ? computed
                            : digest_of(file->path, fallback_digest.kind);
      if (util::digest_matches(fallback_digest, recomputed)) {
        log::info(log::kMain, "{} matches the fallback feed's digest", component_.role);
        return file->path;
      }
    }
    // Reached once the tries are used up, also when the last one matched neither feed's digest.
    return std::nullopt;
  }

  // These references are borrowed: the arguments must outlive the object, which
  // download_componment ensures by running it as a temporary within one expression.
  const parser::Component& component_;
  const std::filesystem::path& directory_;
  const std::string& fallback_url_;
  const ProgressSender& progress_;
  const ComponentDownloadContext& context_;
  std::string expected_;
  std::optional<Error> cause_;  // why the last try failed
};

}  // namespace

LocalComponent download_componment(const parser::Component& component,
                                   const std::filesystem::path& directory,
                                   const std::string& fallback_url, const ProgressSender& progress,
                                   const ComponentDownloadContext& context) {
  log::info(log::kMain, "start download component {} {}, url: {} md5: {}", component.role,
            component.version, util::redact_url(component.url), component.md5);
  return ComponentDownload(component, directory, fallback_url, progress, context).run();
}

}  // namespace tessel::download
