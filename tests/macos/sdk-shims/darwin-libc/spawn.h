// Darwin's <spawn.h>: the C library's, plus the attribute flags Darwin adds (from Apple's
// posix_spawnattr_setflags(3) manual page). For the Linux syntax check (tests/macos/check-objc).
#pragma once

#include_next <spawn.h>

#define POSIX_SPAWN_SETEXEC 0x0040
#define POSIX_SPAWN_START_SUSPENDED 0x0080
#define POSIX_SPAWN_CLOEXEC_DEFAULT 0x4000
