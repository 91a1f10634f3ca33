#include "shell/tracking_view.h"

#include "log/log.h"
#include "net/url.h"

namespace tessel::shell {

void TrackingView::load(std::string url) {
  if (auto now = loads_.request(std::move(url))) start(*now);
}

void TrackingView::load_done() {
  if (auto next = loads_.current_done()) {
    start(*next);
  } else {
    toolkit_.stop_tracking_timer();
  }
}

void TrackingView::start(const std::string& url) {
  if (!net::Url::parse_http(url)) {
    log::warn(log::kMain, "tracking address refused: not a URL");
    load_done();
    return;
  }
  // A load from here, not a script in the page: a script sent while the previous phase's page
  // replaces the document can be lost with it, and with it this phase.
  toolkit_.load_tracking_address(url);
  toolkit_.start_tracking_timer(TrackingLoads::kPatience, [this] { load_done(); });
}

}  // namespace tessel::shell
