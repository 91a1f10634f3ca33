// The System Configuration framework's dynamic store proxies, declared from Apple's reference
// for the Linux syntax check (tests/macos/check-objc). Not the SDK header.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

// Declares the call that fetches the proxy settings and the keys to read them with. The result is
// a CFDictionaryRef, so each constant below goes to CFDictionaryGetValue as a key.
typedef const struct __SCDynamicStore* SCDynamicStoreRef;

// The caller owns the returned dictionary and must CFRelease it. Test it for NULL first, since
// CFRelease crashes on NULL, and finish with values taken from it before the release.
CFDictionaryRef SCDynamicStoreCopyProxies(SCDynamicStoreRef store);

extern const CFStringRef kSCPropNetProxiesExceptionsList;
extern const CFStringRef kSCPropNetProxiesExcludeSimpleHostnames;
extern const CFStringRef kSCPropNetProxiesFTPEnable;
extern const CFStringRef kSCPropNetProxiesFTPProxy;
extern const CFStringRef kSCPropNetProxiesFTPPort;
extern const CFStringRef kSCPropNetProxiesHTTPEnable;
extern const CFStringRef kSCPropNetProxiesHTTPProxy;
extern const CFStringRef kSCPropNetProxiesHTTPPort;
extern const CFStringRef kSCPropNetProxiesHTTPSEnable;
extern const CFStringRef kSCPropNetProxiesHTTPSProxy;
extern const CFStringRef kSCPropNetProxiesHTTPSPort;
extern const CFStringRef kSCPropNetProxiesSOCKSEnable;
extern const CFStringRef kSCPropNetProxiesSOCKSProxy;
extern const CFStringRef kSCPropNetProxiesSOCKSPort;
extern const CFStringRef kSCPropNetProxiesProxyAutoConfigEnable;
extern const CFStringRef kSCPropNetProxiesProxyAutoConfigURLString;

#ifdef __cplusplus
}
#endif
