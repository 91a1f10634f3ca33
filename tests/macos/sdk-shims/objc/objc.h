// The Objective-C runtime's basic types as Apple's <objc/objc.h> documents them, for the Linux
// syntax check (tests/macos/check-objc). GNUstep's headers include this file; the GCC runtime's
// own header, which they would otherwise get, is not written for clang with ARC. BOOL is bool,
// as on Apple silicon. The macro tells GNUstep's headers to take the modern runtime's API.
#pragma once

#define __GNU_LIBOBJC__ 20110608

typedef struct objc_class* Class;
typedef struct objc_object {
  Class isa;
} * id;
typedef struct objc_selector* SEL;
typedef id (*IMP)(id, SEL, ...);
typedef bool BOOL;

#define YES __objc_yes
#define NO __objc_no
#ifndef nil
#define nil nullptr
#endif
#ifndef Nil
#define Nil nullptr
#endif
