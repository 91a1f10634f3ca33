// What may load in the web views: in the main view documents of the page's own origin and
// nothing else, so the bridge to the native side only ever serves the installer's page; in no
// view a download. Shared by every window shell; pure, any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tessel::shell {

// The origin the embedded page is served from.
inline constexpr std::string_view kPageOrigin = "app://localhost";

// Where a navigation would put its document.
enum class NavigationTarget {
  frame,  // the main frame or a frame inside it: links, location changes, redirects, forms, drops
  new_window,  // window.open, target=_blank, middle clicks
};

enum class NavigationDecision { allow, refuse };

// Whether `url` is a document of `origin` ("scheme://host[:port]"): the origin itself or a path
// below it, compared exactly as the web view writes URLs (lower-case scheme and host).
bool is_document_of(std::string_view url, std::string_view origin);

// A frame may load only documents of the page's origin or of `extra_origins` (tests add their
// servers there; the installer adds none). A new window is never created.
NavigationDecision decide_navigation(std::string_view url, NavigationTarget target,
                                     std::span<const std::string> extra_origins);

// Whether a response would be saved to disk instead of shown: the view cannot show its type, or
// its Content-Disposition header (empty when absent) makes it an attachment.
bool is_download(bool view_can_show_type, std::string_view content_disposition);

}  // namespace tessel::shell
