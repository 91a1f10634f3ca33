// Loads a text that must hold at most one YAML document. Pure; any thread.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/result.h"

namespace tessel::parser {

// Bounds checked on the parser's events before any node is built: a small text whose aliases
// repeat large parts of it many times, or a text of very many tiny nodes (each takes a few
// hundred bytes once built), is refused in time and memory of the text's order.
struct DocumentLimits {
  // The document with every alias replaced by what it names, counted as the bytes of its
  // scalars plus one per node, and as its number of nodes.
  std::uint64_t max_expanded_bytes = 0;
  std::uint64_t max_nodes = 0;
  // A key of the root mapping whose list may hold at most `max_list_items` entries.
  std::string_view counted_list;
  std::size_t max_list_items = 0;
};

// The document's root (a null node for an empty text), or the parser's message. A second
// document, stray content the parser cannot place, or a document past `limits` is an error too.
Result<YAML::Node> load_single_document(std::string_view text, const DocumentLimits& limits);

}  // namespace tessel::parser
