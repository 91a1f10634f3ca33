// How an address appears in log lines and error texts: without the secrets of its user
// information and of its query. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tessel::util {

// `url` with its user information (user and password) written as "***", and the values of
// query and fragment parameters whose names look like credentials (`token`, `access_token`,
// `sig`, `X-Amz-Signature`, `key`, ...) too. The user information ends at the authority's last
// "@"; an "@" in the path or the query leaves the host shown, whatever colons come before it.
// Only where the authority's own port is no number ("user:pa/ss@host"), or the authority ends at
// "#" and a colon follows ("us#er:pw@host"), and an "@" and a host follow, the user information
// is taken to hold "/", "?" or "#" unescaped and is hidden up to that "@": showing too little of
// an address is harmless where showing a password is not. Works on addresses that do not parse
// too, with or without a scheme.
std::string redact_url(std::string_view url);

}  // namespace tessel::util
