// The local file name of a download: the last segment of the URL's path, lower-cased.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace tessel::download {

// "https://h/dl/App-1.2.7z?t=1.2" gives "app-1.2.7z"; a path ending in "/" gives "". Percent
// escapes stay as written. Fails for text that is not an absolute URL.
Result<std::string> get_file_name(std::string_view url);

}  // namespace tessel::download
