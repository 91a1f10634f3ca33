// Cocoa as the installer's shell sees it on a Mac: GNUstep's Foundation and AppKit, plus what
// Apple's SDK brings with them that GNUstep lacks (declared in the headers beside this one, from
// Apple's reference). For the Linux syntax check (tests/macos/check-objc) only.
#pragma once

// Apple's Foundation brings the availability macros and dispatch with it.
#include <os/availability.h>
// (Kept apart from the includes below: the macros come first.)

#include_next <Cocoa/Cocoa.h>

// GNUstep's manual retain/release helpers: Apple's SDK has no such macros, and their names
// (RELEASE, RETAIN) are free for code that includes it.
#undef RETAIN
#undef RELEASE
#undef AUTORELEASE
#undef ASSIGN
#undef ASSIGNCOPY
#undef DESTROY
#undef TEST_RELEASE
#undef TEST_RETAIN
#undef TEST_AUTORELEASE

#include <dispatch/dispatch.h>

#import "apple_additions.h"
