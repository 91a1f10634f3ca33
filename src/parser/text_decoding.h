// Turns a fetched feed body into UTF-8 text the way a browser decodes a document. Pure; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "parser/encoding_labels.h"

namespace tessel::parser {

// The `charset` parameter of a Content-Type value, when the value is a readable MIME type.
std::optional<std::string> charset_of(std::string_view content_type);

// A leading byte-order mark (UTF-8, UTF-16LE, UTF-16BE) wins and is removed; otherwise the
// Content-Type charset when a browser knows its label; otherwise UTF-8. Malformed input becomes
// U+FFFD.
std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type);

std::string decode_with(const Encoding& encoding, std::string_view bytes);

}  // namespace tessel::parser
