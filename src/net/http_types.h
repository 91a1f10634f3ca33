// Plain values of one HTTP exchange: the request, the response head and a whole response.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/ascii.h"
#include "util/result.h"

namespace tessel::net {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// The first value of `name`, compared without regard to ASCII case.
inline std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (util::equals_ignoring_case(header.name, name)) return header.value;
  }
  return std::nullopt;
}

// One part of a multipart/form-data body: a text field, or a file when `file_name` is set.
struct FormPart {
  std::string name;
  std::string value;
  std::optional<std::string> file_name;
};

struct Request {
  std::string url;
  Headers headers;  // sent in addition to the client's defaults, on every redirect too
  // When set, the request is a POST of these parts as multipart/form-data, in this order.
  std::optional<std::vector<FormPart>> form;
  // When set, the whole exchange, redirects included, must end within it.
  std::optional<std::chrono::milliseconds> time_limit;
};

// The final response's status line and headers, after any redirects.
struct ResponseHead {
  int status = 0;
  Headers headers;
  std::string url;  // where the response came from

  std::optional<std::string> header(std::string_view name) const {
    return find_header(headers, name);
  }
};

// A whole response. A transfer that broke after the head arrived keeps its head and the error.
struct Response {
  ResponseHead head;
  std::string body;
  std::optional<Error> body_error;
};

// Receivers of a streamed response, called on the requesting thread. `on_head` runs once, before
// the first piece of the body; returning false from either ends the transfer.
struct StreamHandlers {
  std::function<bool(const ResponseHead&)> on_head;
  std::function<bool(std::string_view)> on_body;
};

}  // namespace tessel::net
