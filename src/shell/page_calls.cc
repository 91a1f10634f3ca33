/*
 * The script text stays fixed; `?.` makes a call do nothing where the page has no bridge object.
 */
#include "shell/page_calls.h"

namespace tessel::shell {

// Invalid UTF-8 in the payload is replaced, where dump() would otherwise throw.
PageCall event_call(std::string_view event, const nlohmann::ordered_json& payload) {
  return {.body = "window.__TESSEL_NATIVE__?.emit(event, payload)",
          .args = {{"event", std::string(event)},
                   {"payload", payload.dump(-1, ' ', false,
                                            nlohmann::ordered_json::error_handler_t::replace)}}};
}

PageCall close_request_call() {
  return {.body = "window.__TESSEL_NATIVE__?.closeRequested()", .args = {}};
}

}  // namespace tessel::shell
