// How an address appears in log lines and error texts: without the secrets of its user
// information. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tessel::util {

// `url` with its user information (user and password) written as "***". The user information
// is taken to run to the last "@" of the text: a password may hold "/", "?" or "#" unescaped,
// and showing too little of an address is harmless where showing a password is not. Works on
// addresses that do not parse too, with or without a scheme.
std::string redact_url(std::string_view url);

}  // namespace tessel::util
