/*
 * Splits version text into numbers and a suffix, and builds the validity test and the ordering on
 * that one parser. version_parts judges the numbers but not the suffix, so is_release_version
 * checks the suffix itself, while compare_versions takes it as it comes.
 */
#include "install/release_version.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "install/info_plist.h"

namespace tessel::install {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_suffix_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
}

// "2.1.0-beta" as its numbers and its suffix.
struct VersionParts {
  std::vector<unsigned long long> numbers;
  // Points into the text that was parsed, so it must not outlive that text.
  std::string_view suffix;
};

std::optional<VersionParts> version_parts(std::string_view text) {
  VersionParts parts;
  auto dash = text.find('-');
  auto numbers = text.substr(0, dash);
  // Only the first dash divides: "2.1.0-beta-2" gives the numbers 2.1.0 and the suffix "beta-2".
  if (dash != std::string_view::npos) parts.suffix = text.substr(dash + 1);
  while (true) {
    auto dot = numbers.find('.');
    auto number = numbers.substr(0, dot);
    unsigned long long value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Each part must be digits up to its end. An empty part, as in "1..2" or "1.", a letter, a
    // sign or a number too large for the type makes the whole text no version.
    if (number.empty() || ec != std::errc() || end != number.data() + number.size()) {
      return std::nullopt;
    }
    parts.numbers.push_back(value);
    if (dot == std::string_view::npos) break;
    numbers.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

bool is_release_version(std::string_view version) {
  auto parts = version_parts(version);
  if (!parts) return false;
  // "2.1-" parses with an empty suffix just as "2.1" does, so the dash is looked for again to
  // refuse the first and accept the second.
  auto dash = version.find('-');
  if (dash == std::string_view::npos) return true;
  return !parts->suffix.empty() &&
         std::all_of(parts->suffix.begin(), parts->suffix.end(), is_suffix_char);
}

int compare_versions(std::string_view a, std::string_view b) {
  auto left = version_parts(a);
  auto right = version_parts(b);
  if (!left || !right) return a.compare(b);
  auto count = std::max(left->numbers.size(), right->numbers.size());
  for (std::size_t i = 0; i < count; ++i) {
    auto x = i < left->numbers.size() ? left->numbers[i] : 0;
    auto y = i < right->numbers.size() ? right->numbers[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  // A pre-release comes before its release.
  if (left->suffix.empty() != right->suffix.empty()) return left->suffix.empty() ? 1 : -1;
  // Two plain releases with equal numbers arrive here with empty suffixes and compare as the same.
  return left->suffix.compare(right->suffix);
}

bool is_older_version(std::string_view version, std::string_view other) {
  return compare_versions(version, other) < 0;
}

std::optional<std::string> installed_version(const std::filesystem::path& bundle) {
  for (auto key : {"CFBundleShortVersionString", "CFBundleVersion"}) {
    // An empty value counts as absent, so the next key is tried.
    if (auto version = bundle_plist_string(bundle, key); version && !version->empty()) {
      return version;
    }
  }
  return std::nullopt;
}

}  // namespace tessel::install
