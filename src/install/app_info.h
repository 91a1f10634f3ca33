// AppInfo: what one installation installs, built from the page's `install` arguments.
#pragma once

#include <string>

namespace tessel::install {

struct AppInfo {
  std::string business;
  std::string product;
  std::string name;
  std::string app_id;
  std::string brand;
  std::string feed_url;

  bool operator==(const AppInfo&) const = default;
};

}  // namespace tessel::install
