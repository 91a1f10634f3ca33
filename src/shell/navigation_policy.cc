/*
 * Judges navigations by URL prefix and target alone, and downloads by type and header; nothing is
 * kept between calls.
 */
#include "shell/navigation_policy.h"

#include "util/ascii.h"

namespace tessel::shell {

bool is_document_of(std::string_view url, std::string_view origin) {
  if (!url.starts_with(origin)) return false;
  auto rest = url.substr(origin.size());
  // "app://localhost.evil", "app://localhost:1", "app://localhost@host" are other origins.
  return rest.empty() || rest.front() == '/';
}

NavigationDecision decide_navigation(std::string_view url, NavigationTarget target,
                                     std::span<const std::string> extra_origins) {
  if (target == NavigationTarget::new_window) return NavigationDecision::refuse;
  if (is_document_of(url, kPageOrigin)) return NavigationDecision::allow;
  for (const auto& origin : extra_origins) {
    // An empty origin is skipped because every URL starts with it: "/x" would then pass as one of
    // its documents.
    if (!origin.empty() && is_document_of(url, origin)) return NavigationDecision::allow;
  }
  return NavigationDecision::refuse;
}

bool is_download(bool view_can_show_type, std::string_view content_disposition) {
  // Only the start of the trimmed header counts, in either case, so " Attachment; filename=a" is a
  // download even when the view can show the type.
  return !view_can_show_type ||
         util::starts_with_ignoring_case(util::trim(content_disposition), "attachment");
}

}  // namespace tessel::shell
