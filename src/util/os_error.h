// Errors of failed system calls, in the system's own words. Thread-safe (no strerror).
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "util/result.h"

namespace tessel::util {

// The system's text for an errno value.
inline std::string errno_text(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// An error holding only the system's text.
inline Error errno_error(int code) {
  return make_error(errno_text(code));
}

// "<what>: <system text> (os error <n>)".
inline Error os_error(std::string_view what, int code) {
  return make_error(std::string(what) + ": " + errno_text(code) + " (os error " +
                    std::to_string(code) + ")");
}

}  // namespace tessel::util
