// Transfer: one request on one libcurl easy handle, from sending to the last body byte of the
// final response. Redirects are followed here, one hop at a time, so that every hop gets the
// proxy of its own scheme and none leaves https for http. The handle is driven by a multi handle
// whose wait also watches a pipe, so a stop wakes it at once, however idle the connection. Lives
// on the requesting thread only; the channel is lent by the client's pool.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "net/client_settings.h"
#include "net/curl_handles.h"
#include "net/http_types.h"
#include "net/url.h"
#include "runtime/stop.h"
#include "util/result.h"
#include "util/unique_fd.h"

namespace tessel::net {

// The handles transfers run on, one transfer at a time: the multi handle keeps the connections
// between them; a byte written to the pipe wakes the multi handle's wait.
struct TransferChannel {
  CurlEasy easy;
  CurlMulti multi;
  util::UniqueFd wake_read;
  util::UniqueFd wake_write;

  static Result<TransferChannel> create();
};

class Transfer {
 public:
  // `share`, if any, holds the TLS sessions and resolved names the transfer may use and add to.
  Transfer(TransferChannel& channel, const ClientSettings& settings, const StreamHandlers& handlers,
           const runtime::StopToken& stop, CURLSH* share = nullptr)
      : channel_(channel),
        handle_(channel.easy.get()),
        share_(share),
        settings_(settings),
        handlers_(handlers),
        stop_token_(stop) {}

  Result<ResponseHead> run(const Request& request);

 private:
  using Clock = std::chrono::steady_clock;

  // Why the transfer was ended from one of its callbacks.
  enum class Stop {
    none,
    receiver,
    cancelled,
    read_timeout,
    too_slow,
    time_limit,
    redirect_body,
    proxy_credentials,
  };

  Result<void> configure(const Request& request, CurlSlist& header_list);
  void configure_hop(const Url& url, bool post, curl_mime* form);
  Result<void> set_time_left(const Request& request);
  Result<Url> redirect_target(const Url& from, int hops) const;
  CurlMime build_form(const std::vector<FormPart>& parts);
  bool deliver_head();
  Error error_text(CURLcode code, const Url& url) const;
  // Runs the configured hop to its end, or until a stop is requested.
  CURLcode perform();
  void drain_wakeups();

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static int on_connected(void* self, char*, char*, int, int);
  bool too_slow(curl_off_t moved);

  TransferChannel& channel_;
  CURL* handle_;
  CURLSH* share_;
  const ClientSettings& settings_;
  const StreamHandlers& handlers_;
  const runtime::StopToken& stop_token_;
  Clock::time_point started_ = Clock::now();
  std::optional<Clock::time_point> deadline_;

  // State of the current hop.
  ResponseHead head_;
  std::string proxy_;      // the proxy this hop goes through, empty when none
  bool redirect_ = false;  // the response is a redirect to follow; its body is dropped
  std::size_t dropped_bytes_ = 0;
  bool head_delivered_ = false;
  bool connected_ = false;
  Stop stop_ = Stop::none;
  Clock::time_point last_activity_ = Clock::now();
  Clock::time_point speed_window_start_ = Clock::now();
  curl_off_t speed_window_bytes_ = 0;
  curl_off_t slow_window_bytes_ = 0;  // what the window that was too slow moved
  char error_buffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace tessel::net
