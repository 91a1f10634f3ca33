// Signal handlers that keep the web views to what they are for: the main view shows the
// installer's page and nothing else; the tracking view loads tracking pages and can do nothing
// the user would see or have to answer. Main thread.
#pragma once

#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace tessel::shell {

// `extra_origins` must outlive the view.
void guard_main_view(WebKitWebView* view, const std::vector<std::string>* extra_origins);

void guard_tracker_view(WebKitWebView* view);

// Any download that starts in the context's views is cancelled at once.
void refuse_downloads(WebKitWebContext* context);

}  // namespace tessel::shell
