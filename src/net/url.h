// Url: an absolute URL kept in its serialized form, parsed and resolved with libcurl's URL API.
// A plain value; any thread.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

struct Curl_URL;

namespace tessel::net {

// An address as pasted, read as the URL standard reads one: surrounding spaces and control
// characters, and tabs and line breaks anywhere, are dropped.
std::string cleaned_address(std::string_view text);

class Url {
 public:
  // Fails unless `text`, cleaned as the URL standard cleans it (cleaned_address, and for http(s)
  // a backslash before the query read as a slash), is an absolute URL with a scheme and, for
  // http(s), a host. What the URL standard percent-encodes (spaces, quotes, `<>{}`, non-ASCII
  // bytes) is encoded.
  static Result<Url> parse(std::string_view text);

  // An address to fetch, read as the URL standard reads it: surrounding spaces and control
  // characters, and tabs and line breaks anywhere, are dropped, a backslash before the query is
  // a slash. Fails ("invalid address `…`: …") without a scheme, for a scheme other than http or
  // https, and where `parse` fails.
  static Result<Url> parse_http(std::string_view text);

  // Resolves `reference` against this URL the way a browser resolves a link.
  Result<Url> join(std::string_view reference) const;

  const std::string& href() const { return href_; }
  const std::string& scheme() const { return scheme_; }
  // The URL as it is sent: without its fragment.
  std::string request_target() const;

 private:
  Url(std::string href, std::string scheme) : href_(std::move(href)), scheme_(std::move(scheme)) {}
  static Result<Url> from_handle(Curl_URL* handle, std::string_view input);

  std::string href_;
  std::string scheme_;  // lower case
};

}  // namespace tessel::net
