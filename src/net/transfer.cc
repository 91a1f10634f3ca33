#include "net/transfer.h"

#include <fmt/format.h>

#include <charconv>
#include <climits>

#include "util/ascii.h"

namespace tessel::net {
namespace {

using util::starts_with_ignoring_case;
using util::trim;

constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr std::string_view kCancelled = "transfer cancelled";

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

}  // namespace

Result<ResponseHead> Transfer::run(const Request& request) {
  stop_ = request.stop;
  if (stop_.stop_requested()) return make_error(std::string(kCancelled));
  CurlSlist header_list;
  if (auto configured = configure(request, header_list); !configured) return configured.error();
  CurlMime form;
  if (request.form) {
    form = build_form(*request.form);
    if (!form) return make_error("out of memory");
    curl_easy_setopt(handle_, CURLOPT_MIMEPOST, form.get());
  }
  CURLcode code = curl_easy_perform(handle_);
  if (code != CURLE_OK) return error_text(code);
  if (!head_delivered_ && !deliver_head()) return make_error("transfer stopped by the receiver");
  return head_;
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
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, settings_.max_redirects);
  curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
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
  configure_proxy(request.url);
  return {};
}

// A configured proxy serves its own scheme; every other request goes direct, and neither the
// proxy variables nor NO_PROXY of the process are consulted any more. With no proxy configured
// nothing is set, so the library's own proxy discovery applies.
void Transfer::configure_proxy(const std::string& url) {
  if (!settings_.proxy) return;
  bool https = starts_with_ignoring_case(url, "https://");
  bool http = starts_with_ignoring_case(url, "http://");
  bool matches = settings_.proxy->applies_to == ProxyScheme::https ? https : http;
  curl_easy_setopt(handle_, CURLOPT_PROXY, matches ? settings_.proxy->address.c_str() : "");
  curl_easy_setopt(handle_, CURLOPT_NOPROXY, "");
}

bool Transfer::deliver_head() {
  head_delivered_ = true;
  char* effective = nullptr;
  if (curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    head_.url = effective;
  }
  if (handlers_.on_head && !handlers_.on_head(head_)) stopped_by_receiver_ = true;
  return !stopped_by_receiver_;
}

Error Transfer::error_text(CURLcode code) const {
  if (read_timed_out_) {
    return make_error(fmt::format("{}: no data received for {} ms",
                                  curl_easy_strerror(CURLE_OPERATION_TIMEDOUT),
                                  settings_.read_timeout.count()));
  }
  if (cancelled_) return make_error(std::string(kCancelled));
  if (stopped_by_receiver_) return make_error("transfer stopped by the receiver");
  std::string_view detail(error_buffer_);
  if (detail.empty()) return make_error(curl_easy_strerror(code));
  return make_error(fmt::format("{}: {}", curl_easy_strerror(code), trim(detail)));
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  std::string_view line(data, size * count);
  transfer.last_activity_ = Clock::now();
  if (line.starts_with("HTTP/")) {
    // Each response of a redirect chain starts afresh; the last one is what the caller sees.
    transfer.head_.status = status_of(line);
    transfer.head_.headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.head_.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return line.size();
}

std::size_t Transfer::on_write(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  transfer.last_activity_ = Clock::now();
  if (!transfer.head_delivered_ && !transfer.deliver_head()) return 0;
  std::string_view piece(data, size * count);
  if (transfer.handlers_.on_body && !transfer.handlers_.on_body(piece)) {
    transfer.stopped_by_receiver_ = true;
    return 0;
  }
  return piece.size();
}

// The read timeout and a requested stop: both are checked whenever libcurl reports progress,
// which it does at least about once a second while idle. The time counted for the timeout is
// that since the last data (or since the connection was ready).
int Transfer::on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(self);
  if (transfer.stop_.stop_requested()) {
    transfer.cancelled_ = true;
    return 1;
  }
  if (!transfer.connected_) return 0;
  if (Clock::now() - transfer.last_activity_ <= transfer.settings_.read_timeout) return 0;
  transfer.read_timed_out_ = true;
  return 1;
}

int Transfer::on_connected(void* self, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(self);
  transfer.connected_ = true;
  transfer.last_activity_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}

}  // namespace tessel::net
