// Text of URLs that is safe to log: the log goes out with error reports. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tessel::util {

// `url` with the user information of its authority ("user:password@") written as "***@".
std::string redact_url_credentials(std::string_view url);

}  // namespace tessel::util
