// The one log line every window shell writes when it keeps a web view from doing something.
#pragma once

#include <string_view>

namespace tessel::shell {

// WARN "refused <what> <url>", the URL without its credentials (the log goes into error
// reports). `what` names the act: "navigation to", "new window for", "download of". Any thread.
void log_refusal(std::string_view what, std::string_view url);

}  // namespace tessel::shell
