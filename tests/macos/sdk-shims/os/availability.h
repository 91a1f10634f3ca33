// Apple's availability macros, as clang's availability attribute, for the Linux syntax check
// (tests/macos/check-objc). Clang records them; only a build for macOS checks them against the
// deployment target.
#pragma once

#define __API_AVAILABLE_PLATFORM_macos(x) macos, introduced = x
#define __API_AVAILABLE_PLATFORM_ios(x) ios, introduced = x
#define __API_AVAILABLE1(a) __attribute__((availability(__API_AVAILABLE_PLATFORM_##a)))
#define __API_AVAILABLE2(a, b) __API_AVAILABLE1(a) __API_AVAILABLE1(b)
#define __API_AVAILABLE_PICK(_1, _2, name, ...) name
#define API_AVAILABLE(...) \
  __API_AVAILABLE_PICK(__VA_ARGS__, __API_AVAILABLE2, __API_AVAILABLE1, unused)(__VA_ARGS__)

#define __API_DEPRECATED_PLATFORM_macos(x, y) macos, introduced = x, deprecated = y
#define API_DEPRECATED(text, platform) \
  __attribute__((availability(__API_DEPRECATED_PLATFORM_##platform, message = text)))
