#include "install/release_version.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "install/info_plist.h"

namespace tessel::install {
namespace {

std::vector<std::string_view> version_parts(std::string_view version) {
  std::vector<std::string_view> parts;
  while (!version.empty()) {
    auto dot = version.find('.');
    parts.push_back(version.substr(0, dot));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

std::optional<std::uint64_t> number(std::string_view part) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

// Negative, zero or positive as `a` comes before, with or after `b`.
int compare_parts(std::string_view a, std::string_view b) {
  auto x = number(a.empty() ? "0" : a);
  auto y = number(b.empty() ? "0" : b);
  if (x && y) return *x < *y ? -1 : (*x > *y ? 1 : 0);
  return a.compare(b);
}

}  // namespace

bool is_older_version(std::string_view version, std::string_view other) {
  auto mine = version_parts(version);
  auto theirs = version_parts(other);
  for (std::size_t i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
    auto a = i < mine.size() ? mine[i] : std::string_view();
    auto b = i < theirs.size() ? theirs[i] : std::string_view();
    if (int order = compare_parts(a, b); order != 0) return order < 0;
  }
  return false;
}

std::optional<std::string> installed_version(const std::filesystem::path& bundle) {
  for (auto key : {"CFBundleShortVersionString", "CFBundleVersion"}) {
    if (auto version = bundle_plist_string(bundle, key); version && !version->empty()) {
      return version;
    }
  }
  return std::nullopt;
}

}  // namespace tessel::install
