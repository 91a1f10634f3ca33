// Why a request failed, in words an administrator can act on: "cannot resolve <host>", "cannot
// connect to <host>:<port>", "the proxy refused", "timed out after N s", "404 Not Found". Pure;
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tessel::net {

// "404 Not Found"; the code alone when it has no common reason phrase.
std::string status_text(int status);

// What the library knew when a request failed.
struct FailedRequest {
  int code = 0;              // the library's result code
  std::string_view url;      // the address asked for
  std::string_view proxy;    // the proxy the request went through, empty when none
  int proxy_status = 0;      // the proxy's answer to a tunnel request, 0 when none came
  long elapsed_seconds = 0;  // from the request's start to its failure
};

// The cause of a failed request, or nothing when the library's own text is the best one.
std::optional<std::string> failure_cause(const FailedRequest& request);

// Whether a request that failed with the library's result `code` is worth trying later: no
// network, a name that does not resolve, a refused or reset connection, a timeout.
ErrorKind failure_kind(const FailedRequest& request);

// A server that is busy or failing (5xx, 429, 408) may answer later; other statuses are the
// release's. A 407 is this machine's proxy setting.
ErrorKind status_kind(int status);

// "the proxy at <host:port> asks for credentials (407)".
std::string proxy_credentials_text(std::string_view proxy);

}  // namespace tessel::net
