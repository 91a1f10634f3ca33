// The error of a failed system call, as "<what>: <system text> (os error <n>)". Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "util/result.h"

namespace tessel::util {

inline Error os_error(std::string_view what, int code) {
  return make_error(std::string(what) + ": " +
                    std::error_code(code, std::generic_category()).message() + " (os error " +
                    std::to_string(code) + ")");
}

}  // namespace tessel::util
