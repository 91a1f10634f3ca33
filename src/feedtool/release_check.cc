/*
 * Checks a release by doing the installer's downloads for real and counting what fails.
 * check_release reads the feed through one HTTP client, then check_archive takes each component
 * through download, length, digest and contents, stopping at that archive's first fault. The
 * previous release, when given, is compared last, by role and version. Faults are added to one
 * Tally and the run goes on, so one report covers the whole release; the summary and exit status
 * come from those counts. Without a client, a readable feed or a temporary folder it ends early,
 * with no summary.
 */
#include "feedtool/release_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "download/component_download.h"
#include "download/range_answer.h"
#include "install/release_version.h"
#include "net/failure_cause.h"
#include "parser/feed_cache.h"
#include "parser/feed_fetch.h"
#include "parser/feed_reader.h"
#include "parser/feed_url.h"
#include "util/ascii.h"
#include "util/control_escape.h"
#include "util/digest.h"
#include "util/redact.h"

namespace tessel::feedtool {
namespace {

namespace fs = std::filesystem;

// A body longer than the feed says is cut here: its length is wrong whatever follows.
constexpr std::uint64_t kNoSizeCeiling = 4ull << 30;

// A folder of its own, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp writes the unique name over the six X's in place, so it needs a writable string. On
    // failure path_ stays empty, which check_release tests and the destructor skips.
    std::string pattern = (fs::temp_directory_path() / "tessel-feed-check-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // A copy would remove the folder while the other object still used it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Counts for the whole run. An archive adds at most one to failed, warnings never affect the exit
// status, and release_faults holds what is wrong with the version or against the previous release.
struct Tally {
  int archives = 0;
  int failed = 0;
  int warnings = 0;
  int release_faults = 0;
};

// What one archive's request brought.
struct Fetched {
  int status = 0;
  std::uint64_t received = 0;              // bytes written to the file
  std::optional<std::uint64_t> announced;  // the answer's Content-Length
  bool cut = false;                        // the body went on past the feed's size
};

// Fetches one archive as the installer asks for it, into `file`. A body longer than the feed's
// size is cut one byte past it.
Result<Fetched> fetch_archive(const net::HttpClient& client, const std::string& url,
                              std::uint64_t size, const fs::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return make_error("cannot write " + file.string());
  // The extra byte tells a body of the right length from a longer one: for a size of 176 the
  // ceiling is 177, so 176 bytes pass uncut and a 177th proves the excess. A size of 0 means the
  // feed gave none.
  auto ceiling = size > 0 ? size + 1 : kNoSizeCeiling;
  Fetched fetched;
  std::optional<int> status;
  net::StreamHandlers handlers{
      .on_head =
          [&](const net::ResponseHead& head) {
            // Kept outside the stream's own result, which may be an error once a handler has
            // stopped the transfer.
            status = head.status;
            fetched.announced = download::announced_length(head);
            return head.status >= 200 && head.status < 300;
          },
      .on_body =
          [&](std::string_view piece) {
            // Cannot wrap below zero: each piece is trimmed to the room left, so received never
            // passes the ceiling.
            auto room = ceiling - fetched.received;
            auto kept = piece.substr(
                0, static_cast<std::size_t>(std::min<std::uint64_t>(room, piece.size())));
            fetched.received += kept.size();
            out.write(kept.data(), static_cast<std::streamsize>(kept.size()));
            fetched.cut = fetched.received >= ceiling;
            return !fetched.cut && static_cast<bool>(out);
          }};
  auto head = client.stream({.url = url}, handlers, {});
  out.close();
  // A transfer ended on purpose still has its status: an error answer, or a body too long.
  if (head || (status && (*status < 200 || *status > 299 || fetched.cut))) {
    fetched.status = status.value_or(head ? head->status : 0);
    return fetched;
  }
  // Left here: no answer at all, or a good status whose body broke off or could not be written.
  return head.error();
}

// "only 170 bytes", "189 bytes" (as announced), "more than 176 bytes": never more than is known.
std::string size_found(const Fetched& fetched, std::uint64_t size) {
  // An uncut body of the wrong length is a short one, as anything longer would have reached the
  // ceiling.
  if (!fetched.cut) return fmt::format("only {} bytes", fetched.received);
  // The announced length is quoted only if it agrees that the body is too long; otherwise the one
  // sure fact is that more than size bytes came.
  if (fetched.announced && *fetched.announced > size) {
    return fmt::format("{} bytes", *fetched.announced);
  }
  return fmt::format("more than {} bytes", size);
}

std::string url_in_lines(const std::string& url) {
  return util::redact_url(url);
}

// One line of the report. What a feed or a server wrote into it can neither end it and start a
// forged one nor drive the terminal.
void put_line(std::ostream& out, std::string_view text) {
  out << util::terminal_safe(text) << '\n';
}

// The archive's line: what holds and, at the first fault, why not.
void check_archive(const parser::Component& component, const CheckRequest& request,
                   const CheckTools& tools, const net::HttpClient& client, const fs::path& folder,
                   std::ostream& out, Tally& tally) {
  // Counted before anything can fail, since the summary subtracts the failures from this total.
  // The count also names the scratch file, which keeps feed text out of the path.
  ++tally.archives;
  auto fail = [&](const std::string& why) {
    ++tally.failed;
    put_line(out, fmt::format("FAIL {} {}: {}", component.role, url_in_lines(component.url), why));
  };
  auto file = folder / std::to_string(tally.archives);
  auto fetched =
      fetch_archive(client, component.url + "?t=" + component.version, component.size, file);
  if (!fetched) return fail(fetched.message());
  if (fetched->status < 200 || fetched->status > 299) {
    return fail("the server answered " + net::status_text(fetched->status));
  }
  auto received = fetched->received;
  // With no size in the feed the length goes unchecked and the digest decides.
  if (component.size > 0 && received != component.size) {
    return fail(
        fmt::format("{}, the feed says {}", size_found(*fetched, component.size), component.size));
  }
  if (component.md5.empty()) return fail("the feed gives no digest");
  // The digest's kind is read from the feed's text and the file is hashed with the same kind,
  // whatever the field is called.
  auto expected = util::read_feed_digest(component.md5);
  auto computed = util::calc_digest(file, expected.kind);
  if (!computed) return fail("cannot compute the digest: " + computed.message());
  if (!util::digest_matches(expected, *computed)) {
    return fail(fmt::format("digest mismatch: expected {}, computed {}", component.md5, *computed));
  }
  // Runs after the digest check, so a damaged download is reported as a mismatch and not as a
  // broken archive.
  auto warnings = inspect_archive(tools.seven_zip, file, component.role, request.name,
                                  url_in_lines(component.url));
  if (!warnings) return fail(warnings.message());
  put_line(out, fmt::format("ok   {} {}: {} bytes, digest matches", component.role,
                            url_in_lines(component.url), received));
  for (const auto& warning : *warnings) {
    ++tally.warnings;
    put_line(out, fmt::format("warn {}: {}", component.role, warning));
  }
}

// A feed given by address is read as the installer reads it; a file as it stands.
Result<parser::Config> read_previous(const std::string& previous, const net::HttpClient& client) {
  // An address is read by the same rules as the feed's own.
  auto address = parser::feed_address(previous);
  if (util::starts_with_ignoring_case(address, "http://") ||
      util::starts_with_ignoring_case(address, "https://")) {
    parser::FeedCache cache;
    return parser::parse_yml(client, address, "", cache, {}, {});
  }
  std::ifstream in(previous, std::ios::binary);
  if (!in) return make_error("cannot read " + previous);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parser::read_feed(text);
}

// What went missing or down since the previous release.
void compare_with_previous(const parser::Config& current, const parser::Config& previous,
                           const std::vector<std::string>& allowed_removals, std::ostream& out,
                           Tally& tally) {
  auto fault = [&](const std::string& text) {
    ++tally.release_faults;
    put_line(out, "FAIL " + text);
  };
  // Equal versions pass: 2.4 after 2.4 is no fault, 2.3 after 2.4 is.
  if (install::compare_versions(current.version, previous.version) < 0) {
    fault(fmt::format("release: the version went down from {} to {}", previous.version,
                      current.version));
  }
  std::map<std::string, std::string> now;
  // If a role appears twice, its last version is the one compared.
  for (const auto& component : current.componments) now[component.role] = component.version;
  for (const auto& before : previous.componments) {
    if (before.role == parser::kInstallerRole) continue;
    auto found = now.find(before.role);
    // The permission excuses absence only; a listed component that is still present with a lower
    // version remains a fault.
    bool allowed = std::find(allowed_removals.begin(), allowed_removals.end(), before.role) !=
                   allowed_removals.end();
    if (found == now.end() && allowed) {
      put_line(out, fmt::format("ok   {}: in the previous release (version {}), removed as allowed",
                                before.role, before.version));
    } else if (found == now.end()) {
      fault(
          fmt::format("{}: in the previous release (version {}), missing from this one (if "
                      "that is meant, say --allow-removed {})",
                      before.role, before.version, before.role));
    } else if (install::compare_versions(found->second, before.version) < 0) {
      fault(fmt::format("{}: the version went down from {} to {}", before.role, before.version,
                        found->second));
    }
  }
}

}  // namespace

int check_release(const CheckRequest& request, const CheckTools& tools, std::ostream& out) {
  auto feed_url = parser::feed_address(request.feed_url);
  auto client = tools.make_client(download::kComponentTimeoutSeconds);
  if (!client) {
    put_line(out, "FAIL feed " + url_in_lines(feed_url) + ": " + client.message());
    return 1;
  }
  parser::FeedCache cache;
  auto feed = parser::parse_yml(**client, feed_url, "", cache, {}, {});
  if (!feed) {
    put_line(out, "FAIL feed " + url_in_lines(feed_url) + ": " + feed.error().full_text());
    return 1;
  }
  Tally tally;
  put_line(out,
           fmt::format("feed {}: release {}, {} archive{}", url_in_lines(feed_url), feed->version,
                       feed->componments.size(), feed->componments.size() == 1 ? "" : "s"));
  if (!install::is_release_version(feed->version)) {
    ++tally.release_faults;
    put_line(out, fmt::format("FAIL release: {} is not a version (digits and dots, then perhaps a "
                              "pre-release suffix such as -beta.1)",
                              feed->version));
  }
  // Downloads stay until the function returns, so the temporary folder needs room for all archives
  // together.
  ScratchFolder folder;
  if (folder.path().empty()) {
    put_line(out, "FAIL cannot create a temporary folder");
    return 1;
  }
  for (const auto& component : feed->componments) {
    check_archive(component, request, tools, **client, folder.path(), out, tally);
  }
  if (request.previous) {
    auto previous = read_previous(*request.previous, **client);
    if (!previous) {
      // A previous release that cannot be read is a fault, or the check could pass without the
      // comparison that was asked for.
      ++tally.release_faults;
      put_line(out, "FAIL previous " + url_in_lines(*request.previous) + ": " +
                        previous.error().full_text());
    } else {
      compare_with_previous(*feed, *previous, request.allowed_removals, out, tally);
    }
  }
  // With 3 archives of which 1 failed and nothing else wrong, the summary reads FAILED: 2 of 3
  // archives ok, 0 warnings, 0 release faults, and the status is 1.
  bool holds = tally.failed == 0 && tally.release_faults == 0;
  put_line(out, fmt::format("{}: {} of {} archives ok, {} warning{}, {} release fault{}",
                            holds ? "ok" : "FAILED", tally.archives - tally.failed, tally.archives,
                            tally.warnings, tally.warnings == 1 ? "" : "s", tally.release_faults,
                            tally.release_faults == 1 ? "" : "s"));
  return holds ? 0 : 1;
}

}  // namespace tessel::feedtool
