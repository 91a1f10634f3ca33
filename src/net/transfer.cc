#include "net/transfer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>

#include "log/log.h"
#include "net/failure_cause.h"
#include "net/no_proxy.h"
#include "net/system_proxy_rules.h"
#include "util/ascii.h"
#include "util/redact.h"

namespace tessel::net {
namespace {

using util::trim;

constexpr long kReceiveBufferBytes = 512 * 1024;
// A redirect's own body is read and dropped up to this size, so the connection can be kept.
constexpr std::size_t kMaxRedirectBody = 64 * 1024;

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

long clamp_millis(std::chrono::milliseconds value) {
  return static_cast<long>(std::min<std::int64_t>(value.count(), LONG_MAX));
}

// "HTTP/1.1 200 OK" and "HTTP/2 200" give 200.
int status_of(std::string_view line) {
  auto space = line.find(' ');
  int status = 0;
  if (space == std::string_view::npos) return status;
  auto code = line.substr(space + 1, 3);
  std::from_chars(code.data(), code.data() + code.size(), status);
  return status;
}

// The longest a wait for the connection lasts before libcurl's own timers are looked at again.
constexpr int kMaxWaitMillis = 1000;

Result<util::UniqueFd> nonblocking(int fd) {
  util::UniqueFd owned(fd);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
      ::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
    return make_error("cannot set up a transfer's wake-up pipe");
  }
  return owned;
}

long seconds_since(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
          .count());
}

}  // namespace

Result<TransferChannel> TransferChannel::create() {
  TransferChannel channel{.easy = CurlEasy(curl_easy_init()),
                          .multi = CurlMulti(curl_multi_init())};
  if (!channel.easy || !channel.multi) return make_error("failed to create a request handle");
  int ends[2];
  if (::pipe(ends) != 0) return make_error("cannot set up a transfer's wake-up pipe");
  auto read_end = nonblocking(ends[0]);
  auto write_end = nonblocking(ends[1]);
  if (!read_end) return read_end.error();
  if (!write_end) return write_end.error();
  channel.wake_read = std::move(*read_end);
  channel.wake_write = std::move(*write_end);
  return channel;
}

void Transfer::drain_wakeups() {
  char bytes[64];
  while (::read(channel_.wake_read.get(), bytes, sizeof bytes) > 0) {
  }
}

CURLcode Transfer::perform() {
  drain_wakeups();
  if (stop_token_.stop_requested()) {
    stop_ = Stop::cancelled;
    return CURLE_ABORTED_BY_CALLBACK;
  }
  CURLM* multi = channel_.multi.get();
  if (curl_multi_add_handle(multi, handle_) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  int wake = channel_.wake_write.get();
  runtime::StopCallback wake_on_stop(stop_token_, [wake] { (void)::write(wake, "s", 1); });
  CURLcode code = CURLE_OK;
  for (;;) {
    int running = 0;
    if (CURLMcode step = curl_multi_perform(multi, &running); step != CURLM_OK) {
      code = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (running == 0) {
      int left = 0;
      CURLMsg* message = curl_multi_info_read(multi, &left);
      code = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result
                                                                : CURLE_OUT_OF_MEMORY;
      break;
    }
    if (stop_token_.stop_requested()) {
      stop_ = Stop::cancelled;
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_waitfd wakeup{.fd = channel_.wake_read.get(), .events = CURL_WAIT_POLLIN, .revents = 0};
    if (curl_multi_wait(multi, &wakeup, 1, kMaxWaitMillis, nullptr) != CURLM_OK) {
      code = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (wakeup.revents != 0) drain_wakeups();
  }
  curl_multi_remove_handle(multi, handle_);
  return code;
}

Result<ResponseHead> Transfer::run(const Request& request) {
  auto url = Url::parse_http(request.url);
  if (!url) return url.error();
  CurlSlist header_list;
  if (auto configured = configure(request, header_list); !configured) return configured.error();
  CurlMime form;
  if (request.form) {
    form = build_form(*request.form);
    if (!form) return make_error("out of memory");
  }
  bool post = request.form.has_value();
  if (request.time_limit) deadline_ = started_ + *request.time_limit;
  for (int hops = 0;; ++hops) {
    configure_hop(*url, post, form.get());
    if (auto left = set_time_left(request); !left) return left.error();
    CURLcode code = perform();
    if (redirect_ && (code == CURLE_OK || stop_ == Stop::redirect_body)) {
      auto next = redirect_target(*url, hops);
      if (!next) return next.error();
      // A 303 asks for a GET; so do 301 and 302 after a POST, as browsers do.
      if (head_.status != 307 && head_.status != 308) post = false;
      url = std::move(next);
      continue;
    }
    if (code != CURLE_OK) return error_text(code, *url);
    if (!head_delivered_ && !deliver_head()) return error_text(CURLE_WRITE_ERROR, *url);
    return head_;
  }
}

CurlMime Transfer::build_form(const std::vector<FormPart>& parts) {
  CurlMime mime(curl_mime_init(handle_));
  if (!mime) return mime;
  for (const auto& part : parts) {
    curl_mimepart* field = curl_mime_addpart(mime.get());
    if (field == nullptr) return CurlMime();
    curl_mime_name(field, part.name.c_str());
    curl_mime_data(field, part.value.data(), part.value.size());
    // A file part goes without a content type of its own.
    if (part.file_name) curl_mime_filename(field, part.file_name->c_str());
  }
  return mime;
}

Result<void> Transfer::configure(const Request& request, CurlSlist& header_list) {
  for (const auto& header : request.headers) {
    auto line = fmt::format("{}: {}", header.name, header.value);
    curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
    if (extended == nullptr) return make_error("out of memory");
    (void)header_list.release();
    header_list.reset(extended);
  }
  CURL* h = handle_;
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (share_ != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, share_);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by run(), hop by hop.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  if (!settings_.user_agent.empty()) {
    curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, clamp_millis(settings_.connect_timeout));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  // Larger pieces mean fewer callbacks, locks and progress messages per megabyte.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &Transfer::on_connected);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, this);
  if (!settings_.test_root_certificates.empty()) {
    curl_blob blob{.data = const_cast<char*>(settings_.test_root_certificates.data()),
                   .len = settings_.test_root_certificates.size(),
                   .flags = CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
  return {};
}

// A configured proxy serves the scheme of each hop as its routes say, unless the hop's host is
// one of the routes' NO_PROXY hosts; the library itself reads no proxy variable of the process
// any more. With no proxy configured the
// system's settings decide for each hop; where they say nothing, the library's own proxy
// discovery applies.
void Transfer::configure_hop(const Url& url, bool post, curl_mime* form) {
  head_ = ResponseHead{.url = url.request_target()};
  proxy_.clear();
  redirect_ = false;
  dropped_bytes_ = 0;
  head_delivered_ = false;
  connected_ = false;
  stop_ = Stop::none;
  error_buffer_[0] = '\0';
  curl_easy_setopt(handle_, CURLOPT_URL, head_.url.c_str());
  if (settings_.proxy) {
    const auto& routes = *settings_.proxy;
    const auto& address = url.scheme() == "https" ? routes.https : routes.http;
    bool direct = no_proxy_matches(routes.no_proxy, url_host(head_.url));
    curl_easy_setopt(handle_, CURLOPT_PROXY, direct ? "" : address.c_str());
    curl_easy_setopt(handle_, CURLOPT_NOPROXY, "");
    proxy_ = address;
  } else if (auto system = system_proxy_for(settings_.system_proxy, head_.url)) {
    curl_easy_setopt(handle_, CURLOPT_PROXY, system->c_str());
    proxy_ = *system;
    curl_easy_setopt(handle_, CURLOPT_NOPROXY, "");
  } else {
    // An earlier hop may have set the system's proxy for its scheme.
    curl_easy_setopt(handle_, CURLOPT_PROXY, nullptr);
    curl_easy_setopt(handle_, CURLOPT_NOPROXY, nullptr);
  }
  if (post) {
    curl_easy_setopt(handle_, CURLOPT_MIMEPOST, form);
  } else {
    curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
  }
}

Result<void> Transfer::set_time_left(const Request& request) {
  if (!deadline_) return {};
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
  if (left.count() <= 0) {
    return make_error(fmt::format("timed out after {} s: no complete response within {} ms",
                                  seconds_since(started_), request.time_limit->count()),
                      ErrorKind::temporary);
  }
  // on_progress ends the transfer at the deadline with its own message; the library's timeout,
  // a little later, covers the phases in which it might not be asked.
  curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, clamp_millis(left + std::chrono::seconds(1)));
  return {};
}

Result<Url> Transfer::redirect_target(const Url& from, int hops) const {
  auto location = head_.header("location").value_or("");
  auto refuse = [&](std::string_view to, std::string_view why) {
    return make_error(fmt::format("refused the redirect from {} to {}: {}",
                                  util::redact_url(from.href()), util::redact_url(to), why));
  };
  if (hops >= settings_.max_redirects) {
    return refuse(location, fmt::format("more than {} redirects", settings_.max_redirects));
  }
  auto next = from.join(location);
  if (!next) return refuse(location, next.message());
  if (next->scheme() != "http" && next->scheme() != "https") {
    return refuse(next->href(), "only http and https addresses are fetched");
  }
  if (from.scheme() == "https" && next->scheme() == "http") {
    return refuse(next->href(), "it leaves https for plain http");
  }
  return next;
}

bool Transfer::deliver_head() {
  head_delivered_ = true;
  // A 407 through a proxy is the proxy's own answer, never the server's.
  if (head_.status == 407 && !proxy_.empty()) {
    stop_ = Stop::proxy_credentials;
    return false;
  }
  if (handlers_.on_head && !handlers_.on_head(head_)) stop_ = Stop::receiver;
  return stop_ != Stop::receiver;
}

Error Transfer::error_text(CURLcode code, const Url& url) const {
  std::string slow;
  switch (stop_) {
    case Stop::receiver:
    case Stop::redirect_body:
      return make_error("transfer stopped by the receiver");
    case Stop::cancelled:
      return make_error("transfer cancelled");
    case Stop::proxy_credentials:
      return make_error(proxy_credentials_text(proxy_), ErrorKind::machine);
    case Stop::read_timeout:
      return make_error(fmt::format("timed out after {} s: no data received for {} ms",
                                    seconds_since(started_), settings_.read_timeout.count()),
                        ErrorKind::temporary);
    case Stop::too_slow:
      slow =
          fmt::format("transfer too slow: {} bytes in {} ms, under {} bytes/s", slow_window_bytes_,
                      settings_.min_speed_period.count(), settings_.min_bytes_per_second);
      break;
    case Stop::time_limit:
    case Stop::none:
      break;
  }
  bool past_deadline = deadline_ && Clock::now() >= *deadline_;
  if (stop_ == Stop::time_limit || (code == CURLE_OPERATION_TIMEDOUT && past_deadline)) {
    slow = fmt::format(
        "timed out after {} s: no complete response within {} ms", seconds_since(started_),
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - started_).count());
  }
  if (!slow.empty()) {
    log::info(log::kMain, "stopped {}: {}", util::redact_url(url.href()), slow);
    return make_error(slow, ErrorKind::temporary);
  }
  std::string_view detail(error_buffer_);
  // A proxy's refusal of a tunnel arrives as the status of the response in progress.
  int proxy_status = head_delivered_ ? 0 : head_.status;
  const FailedRequest failed{.code = code,
                             .url = url.href(),
                             .proxy = proxy_,
                             .proxy_status = proxy_status,
                             .elapsed_seconds = seconds_since(started_)};
  auto kind = failure_kind(failed);
  if (auto cause = failure_cause(failed)) return make_error(*cause, kind);
  if (detail.empty()) return make_error(curl_easy_strerror(code), kind);
  return make_error(fmt::format("{}: {}", curl_easy_strerror(code), trim(detail)), kind);
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  std::string_view line(data, size * count);
  transfer.last_activity_ = Clock::now();
  if (line.starts_with("HTTP/")) {
    // Each response (an interim one, a proxy's answer to CONNECT) starts afresh.
    transfer.head_.status = status_of(line);
    transfer.head_.headers.clear();
    transfer.redirect_ = false;
  } else if (trim(line).empty()) {
    transfer.redirect_ =
        is_redirect(transfer.head_.status) && transfer.head_.header("location").has_value();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.head_.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return line.size();
}

std::size_t Transfer::on_write(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  std::string_view piece(data, size * count);
  transfer.last_activity_ = Clock::now();
  if (transfer.redirect_) {
    transfer.dropped_bytes_ += piece.size();
    if (transfer.dropped_bytes_ <= kMaxRedirectBody) return piece.size();
    transfer.stop_ = Stop::redirect_body;
    return 0;
  }
  if (!transfer.head_delivered_ && !transfer.deliver_head()) return 0;
  if (transfer.handlers_.on_body && !transfer.handlers_.on_body(piece)) {
    transfer.stop_ = Stop::receiver;
    return 0;
  }
  // While the receiver held the data, the server could not send: that time is not the server's.
  auto now = Clock::now();
  transfer.speed_window_start_ += now - transfer.last_activity_;
  transfer.last_activity_ = now;
  return piece.size();
}

// The read timeout and the speed floor are checked whenever libcurl reports progress, which it
// does at least about once a second while idle. A stop does not wait for it: it wakes perform().
int Transfer::on_progress(void* self, curl_off_t, curl_off_t received, curl_off_t,
                          curl_off_t sent) {
  auto& transfer = *static_cast<Transfer*>(self);
  if (transfer.stop_token_.stop_requested()) {
    transfer.stop_ = Stop::cancelled;
    return 1;
  }
  auto now = Clock::now();
  if (transfer.deadline_ && now >= *transfer.deadline_) {
    transfer.stop_ = Stop::time_limit;
    return 1;
  }
  if (!transfer.connected_) return 0;
  if (now - transfer.last_activity_ > transfer.settings_.read_timeout) {
    transfer.stop_ = Stop::read_timeout;
    return 1;
  }
  if (transfer.too_slow(received + sent)) {
    transfer.stop_ = Stop::too_slow;
    return 1;
  }
  return 0;
}

// Judges the speed over consecutive windows of `min_speed_period`, from the moment the request
// could be sent; `moved` counts the body bytes of this hop in both directions.
bool Transfer::too_slow(curl_off_t moved) {
  if (settings_.min_bytes_per_second == 0 || settings_.min_speed_period.count() <= 0) return false;
  auto now = Clock::now();
  if (now - speed_window_start_ < settings_.min_speed_period) return false;
  auto needed = static_cast<curl_off_t>(
      settings_.min_bytes_per_second *
      static_cast<std::uint64_t>(settings_.min_speed_period.count()) / 1000);
  auto got = moved - speed_window_bytes_;
  if (got < needed) {
    slow_window_bytes_ = got;
    return true;
  }
  speed_window_start_ = now;
  speed_window_bytes_ = moved;
  return false;
}

int Transfer::on_connected(void* self, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(self);
  transfer.connected_ = true;
  transfer.last_activity_ = Clock::now();
  transfer.speed_window_start_ = transfer.last_activity_;
  transfer.speed_window_bytes_ = 0;
  return CURL_PREREQFUNC_OK;
}

}  // namespace tessel::net
