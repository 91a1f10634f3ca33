// `tessel-feed check`: reads a published feed as the installer does (its client, proxies and
// address rules), then fetches every archive it names and checks its status, its length against
// the feed's size, its digest and its contents; with a previous release, also what went missing
// or down. Blocking (it downloads every archive); no shared state.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "feedtool/archive_contents.h"
#include "net/client_factory.h"

namespace tessel::feedtool {

struct CheckRequest {
  std::string feed_url;
  // A feed address or a feed file of the release before.
  std::optional<std::string> previous;
  // The application the installer archive must hold, "<name>.app".
  std::string name;
  // Components the previous release had that this one drops on purpose.
  std::vector<std::string> allowed_removals;
};

struct CheckTools {
  net::ClientFactory make_client;
  SevenZip seven_zip;
};

// One line per archive and per fault found against the previous release, then a summary, on
// `out`. Gives 0 only when everything holds (warnings aside), else 1.
int check_release(const CheckRequest& request, const CheckTools& tools, std::ostream& out);

}  // namespace tessel::feedtool
