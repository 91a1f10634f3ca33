// Darwin's <stdio.h>: the C library's, plus renamex_np, which Darwin declares there (from
// Apple's rename(2) manual page). For the Linux syntax check (tests/macos/check-objc) only.
#pragma once

#include_next <stdio.h>

#define RENAME_SECLUDE 0x00000001
#define RENAME_SWAP 0x00000002
#define RENAME_EXCL 0x00000004

#ifdef __cplusplus
extern "C" {
#endif
int renamex_np(const char* from, const char* to, unsigned int flags);
int renameatx_np(int fromfd, const char* from, int tofd, const char* to, unsigned int flags);
#ifdef __cplusplus
}
#endif
