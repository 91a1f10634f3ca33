// Transfer: one request on one libcurl easy handle, from sending to the last body byte. Lives
// on the requesting thread only; the handle is lent by the client's pool.
#pragma once

#include <chrono>
#include <string>

#include "net/client_settings.h"
#include "net/curl_handles.h"
#include "net/http_types.h"

namespace tessel::net {

class Transfer {
 public:
  Transfer(CURL* handle, const ClientSettings& settings, const StreamHandlers& handlers)
      : handle_(handle), settings_(settings), handlers_(handlers) {}

  Result<ResponseHead> run(const Request& request);

 private:
  using Clock = std::chrono::steady_clock;

  Result<void> configure(const Request& request, CurlSlist& header_list);
  void configure_proxy(const std::string& url);
  CurlMime build_form(const std::vector<FormPart>& parts);
  bool deliver_head();
  Error error_text(CURLcode code) const;

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static int on_connected(void* self, char*, char*, int, int);

  CURL* handle_;
  const ClientSettings& settings_;
  const StreamHandlers& handlers_;
  ResponseHead head_;
  bool head_delivered_ = false;
  bool stopped_by_receiver_ = false;
  bool connected_ = false;
  bool read_timed_out_ = false;
  bool cancelled_ = false;
  std::stop_token stop_;
  Clock::time_point last_activity_ = Clock::now();
  char error_buffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace tessel::net
