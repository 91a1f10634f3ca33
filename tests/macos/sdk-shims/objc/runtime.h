// The Objective-C runtime's opaque types as Apple's <objc/runtime.h> documents them, as far as
// GNUstep's headers name them. For the Linux syntax check (tests/macos/check-objc).
#pragma once

#include <objc/objc.h>

typedef struct objc_method* Method;
typedef struct objc_ivar* Ivar;
typedef struct objc_property* objc_property_t;

struct objc_method_description {
  SEL name;
  char* types;
};
