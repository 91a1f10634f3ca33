/*
 * Reads the user's proxies from the system configuration into plain values. system_proxy_settings
 * takes one dictionary snapshot and holds it until it returns, since the helpers only borrow
 * values from it. A value's type is checked before it is converted, so a missing or mistyped entry
 * reads as not set and the other settings still count.
 */
#include <SystemConfiguration/SystemConfiguration.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/system_proxy.h"

namespace tessel::platform {
namespace {

// Owns one Core Foundation reference (a "Copy" result).
struct CfReleaser {
  // Runs for non-null references only: unique_ptr skips its deleter on null, which CFRelease does
  // not accept.
  void operator()(CFTypeRef ref) const { CFRelease(ref); }
};
using CfDictionary = std::unique_ptr<std::remove_pointer_t<CFDictionaryRef>, CfReleaser>;

// Values read out of the dictionary are borrowed from it, never released here.
std::optional<int> number(CFTypeRef value) {
  int out = 0;
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID() ||
      !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &out)) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> text(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
  auto string = static_cast<CFStringRef>(value);
  // The worst case in UTF-8 bytes plus one for the terminating zero, so the copy fits; the resize
  // below cuts off the unused tail.
  CFIndex size =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<std::size_t>(size), '\0');
  if (!CFStringGetCString(string, out.data(), size, kCFStringEncodingUTF8)) return std::nullopt;
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<ProxyServer> server(CFDictionaryRef proxies, CFStringRef enable, CFStringRef host,
                                  CFStringRef port) {
  // The enable flag decides before the host is looked at, so a host left in the settings of a
  // switched-off proxy is not used. An absent flag counts as off.
  if (number(CFDictionaryGetValue(proxies, enable)).value_or(0) == 0) return std::nullopt;
  auto name = text(CFDictionaryGetValue(proxies, host));
  if (!name || name->empty()) return std::nullopt;
  return ProxyServer{.host = *name,
                     .port = number(CFDictionaryGetValue(proxies, port)).value_or(0)};
}

}  // namespace

SystemProxySettings system_proxy_settings() {
  // Null when no proxies are configured.
  CfDictionary owned(SCDynamicStoreCopyProxies(nullptr));
  if (!owned) return {};
  CFDictionaryRef proxies = owned.get();
  // The exceptions are left out here and start empty; the loop below fills them.
  SystemProxySettings settings{
      .http = server(proxies, kSCPropNetProxiesHTTPEnable, kSCPropNetProxiesHTTPProxy,
                     kSCPropNetProxiesHTTPPort),
      .https = server(proxies, kSCPropNetProxiesHTTPSEnable, kSCPropNetProxiesHTTPSProxy,
                      kSCPropNetProxiesHTTPSPort),
      .socks = server(proxies, kSCPropNetProxiesSOCKSEnable, kSCPropNetProxiesSOCKSProxy,
                      kSCPropNetProxiesSOCKSPort),
      .exclude_simple_hostnames =
          number(CFDictionaryGetValue(proxies, kSCPropNetProxiesExcludeSimpleHostnames))
              .value_or(0) != 0};
  CFTypeRef list = CFDictionaryGetValue(proxies, kSCPropNetProxiesExceptionsList);
  if (list != nullptr && CFGetTypeID(list) == CFArrayGetTypeID()) {
    auto patterns = static_cast<CFArrayRef>(list);
    for (CFIndex i = 0; i < CFArrayGetCount(patterns); ++i) {
      // An entry that is not a string is skipped, and the rest are still taken.
      if (auto pattern = text(CFArrayGetValueAtIndex(patterns, i))) {
        settings.exceptions.push_back(std::move(*pattern));
      }
    }
  }
  return settings;
}

}  // namespace tessel::platform
