// Errors of failed system calls, in the system's own words. Thread-safe (no strerror).
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.h"

namespace tessel::util {

// The system's text for an errno value.
inline std::string errno_text(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// A full or read-only file system, or a missing right, is this machine's to mend.
inline ErrorKind errno_kind(int code) {
  switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EACCES:
    case EPERM:
    case EIO:
      return ErrorKind::machine;
    default:
      return ErrorKind::release;
  }
}

// An error holding only the system's text.
inline Error errno_error(int code) {
  return make_error(errno_text(code), errno_kind(code));
}

// "<what>: <system text>" of a failed file system call.
inline Error fs_error(std::string_view what, const std::error_code& ec) {
  auto kind = ec.category() == std::generic_category() || ec.category() == std::system_category()
                  ? errno_kind(ec.value())
                  : ErrorKind::release;
  if (what.empty()) return make_error(ec.message(), kind);
  return make_error(std::string(what) + ": " + ec.message(), kind);
}

// "<what>: <system text> (os error <n>)".
inline Error os_error(std::string_view what, int code) {
  return make_error(
      std::string(what) + ": " + errno_text(code) + " (os error " + std::to_string(code) + ")",
      errno_kind(code));
}

}  // namespace tessel::util
