// Loads a text that must hold at most one YAML document. Pure; any thread.
#pragma once

#include <yaml-cpp/yaml.h>

#include <string_view>

#include "util/result.h"

namespace tessel::parser {

// The document's root (a null node for an empty text), or the parser's message. A second
// document, or stray content the parser cannot place, is an error too.
Result<YAML::Node> load_single_document(std::string_view text);

}  // namespace tessel::parser
