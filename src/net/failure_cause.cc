/*
 * Turns what libcurl reported about a failed request into a message and, separately, into an
 * ErrorKind. Both start from the same FailedRequest, where an empty proxy means the request went
 * direct. The message names the proxy or the requested host, depending on which of them the
 * failure concerns. Proxy and server statuses share one table of phrases and one classification.
 */
#include "net/failure_cause.h"

#include <fmt/format.h>

#include "net/curl_handles.h"

namespace tessel::net {
namespace {

// "<host>:<port>" of an address, the port filled in from its scheme.
std::string host_and_port(std::string_view address, bool with_port) {
  CurlUrl handle(curl_url());
  if (!handle) return std::string(address);
  std::string text(address);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK) {
    return text;
  }
  auto host = url_part(handle.get(), CURLUPART_HOST);
  if (!with_port) return host;
  return host + ":" + url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

}  // namespace

std::string status_text(int status) {
  std::string_view reason;
  switch (status) {
    case 400:
      reason = "Bad Request";
      break;
    case 401:
      reason = "Unauthorized";
      break;
    case 403:
      reason = "Forbidden";
      break;
    case 404:
      reason = "Not Found";
      break;
    case 405:
      reason = "Method Not Allowed";
      break;
    case 407:
      reason = "Proxy Authentication Required";
      break;
    case 408:
      reason = "Request Timeout";
      break;
    case 410:
      reason = "Gone";
      break;
    case 416:
      reason = "Range Not Satisfiable";
      break;
    case 429:
      reason = "Too Many Requests";
      break;
    case 500:
      reason = "Internal Server Error";
      break;
    case 501:
      reason = "Not Implemented";
      break;
    case 502:
      reason = "Bad Gateway";
      break;
    case 503:
      reason = "Service Unavailable";
      break;
    case 504:
      reason = "Gateway Timeout";
      break;
    default:
      break;
  }
  if (reason.empty()) return std::to_string(status);
  return fmt::format("{} {}", status, reason);
}

std::optional<std::string> failure_cause(const FailedRequest& request) {
  bool proxied = !request.proxy.empty();
  // These codes settle the cause by themselves, so they are handled before the proxy's status is
  // considered.
  switch (request.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "cannot resolve " + host_and_port(request.url, false);
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "the proxy refused: cannot resolve " + host_and_port(request.proxy, false);
    case CURLE_OPERATION_TIMEDOUT:
      return fmt::format("timed out after {} s", request.elapsed_seconds);
    default:
      break;
  }
  // 407 has to be tested first, because the range check below would match it too. A 403 gives "the
  // proxy refused: it answered CONNECT with 403 Forbidden", while 0 (no answer) or 200 falls
  // through to the connection check.
  if (proxied && request.proxy_status == 407) return proxy_credentials_text(request.proxy);
  if (proxied && request.proxy_status >= 300) {
    return "the proxy refused: it answered CONNECT with " + status_text(request.proxy_status);
  }
  if (request.code == CURLE_COULDNT_CONNECT) {
    // With a proxy, libcurl connects to the proxy and not to the requested host, so the proxy is
    // the one to name.
    if (proxied)
      return "the proxy refused: cannot connect to " + host_and_port(request.proxy, true);
    return "cannot connect to " + host_and_port(request.url, true);
  }
  return std::nullopt;
}

ErrorKind failure_kind(const FailedRequest& request) {
  if (!request.proxy.empty() && request.proxy_status != 0) return status_kind(request.proxy_status);
  switch (request.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    // A failed TLS handshake counts as temporary, but a certificate that fails verification has
    // its own libcurl code and ends up in the default branch.
    case CURLE_SSL_CONNECT_ERROR:
      return ErrorKind::temporary;
    default:
      return ErrorKind::release;
  }
}

ErrorKind status_kind(int status) {
  if (status == 407) return ErrorKind::machine;
  if (status >= 500 || status == 429 || status == 408) return ErrorKind::temporary;
  return ErrorKind::release;
}

std::string proxy_credentials_text(std::string_view proxy) {
  return fmt::format("the proxy at {} asks for credentials (407)", host_and_port(proxy, true));
}

}  // namespace tessel::net
