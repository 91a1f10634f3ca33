/*
 * Reports no proxies and no exceptions, without asking the system.
 */
#include "platform/system_proxy.h"

namespace tessel::platform {

SystemProxySettings system_proxy_settings() {
  return {};
}

}  // namespace tessel::platform
