// The calls the native side makes into a page: a function body and its named string arguments.
// Values always travel as arguments, never as script text, so no URL or payload can change what
// runs. Every window shell runs these through its web view's "call async function" facility.
// Pure; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessel::shell {

struct PageCall {
  std::string_view body;
  std::vector<std::pair<std::string, std::string>> args;  // name, value
};

// Hands `event` and its payload (as JSON text) to the bridge's listeners.
PageCall event_call(std::string_view event, const nlohmann::ordered_json& payload);

// Tells the page its window's close button was pressed; the page may hold the window open.
PageCall close_request_call();

}  // namespace tessel::shell
