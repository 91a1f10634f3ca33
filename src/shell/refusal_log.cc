/*
 * Redacts the URL before it reaches the log, so callers pass it whole.
 */
#include "shell/refusal_log.h"

#include "log/log.h"
#include "util/redact.h"

namespace tessel::shell {

void log_refusal(std::string_view what, std::string_view url) {
  log::warn(log::kMain, "refused {} {}", what, util::redact_url(url));
}

}  // namespace tessel::shell
