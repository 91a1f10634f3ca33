// The dynamic loader's executable path call, declared from Apple's reference for the Linux
// syntax check (tests/macos/check-objc).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
// 0 on success; -1 when the buffer is too small, with *bufsize set to the size needed.
int _NSGetExecutablePath(char* buf, uint32_t* bufsize);
#ifdef __cplusplus
}
#endif
