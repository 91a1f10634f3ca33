/*
 * Decides from a listing alone whether an archive may be unpacked, and which of its paths are
 * macOS side files. check_archive_entries goes over the entries twice: the first pass checks each
 * name and collects the links by folded path, the second holds every entry against that complete
 * map, so a clash is found even when the link is listed last. The `..` check, the folding and the
 * side file test all split with path_segments, so they agree on what a segment is.
 */
#include "install/archive_rules.h"

#include <algorithm>
#include <map>

#include "util/name_fold.h"
#include "util/quoted.h"

namespace tessel::install {
namespace {

constexpr std::string_view kSideFolder = "__MACOSX";
constexpr std::string_view kAppleDoublePrefix = "._";

bool has_control_character(std::string_view text) {
  for (unsigned char c : text) {
    // Read as unsigned, the bytes of a UTF-8 sequence (0x80 and up) pass; as signed chars they
    // would be negative and refused. Refusing newlines also matters to unpack_archive, which
    // writes names to its list files one to a line.
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// A drive ("C:") counts as absolute too: some tools store one.
bool is_absolute(std::string_view path) {
  if (path.starts_with('/') || path.starts_with('\\')) return true;
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

Error refused(const ArchiveEntry& entry, std::string_view why) {
  return make_error("the archive's entry " + util::quoted(entry.path) + " " + std::string(why));
}

Result<void> check_name(const ArchiveEntry& entry) {
  if (has_control_character(entry.path)) return refused(entry, "has a control character");
  auto segments = path_segments(entry.path);
  // Catches text that names nothing, such as "/" or "./.".
  if (segments.empty()) return refused(entry, "has no name");
  if (is_absolute(entry.path)) return refused(entry, "is an absolute path");
  for (auto segment : segments) {
    if (segment == "..") return refused(entry, "leaves the folder it is unpacked into");
  }
  return {};
}

}  // namespace

std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    auto end = path.find_first_of("/\\");
    auto segment = path.substr(0, end);
    // After the last segment `end` is npos, and npos + 1 would wrap to 0: nothing would be removed
    // and the loop would not end.
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    if (!segment.empty() && segment != ".") segments.push_back(segment);
  }
  return segments;
}

std::string folded_path(std::string_view path) {
  std::string folded;
  for (auto segment : path_segments(path)) {
    if (!folded.empty()) folded += '/';
    folded += util::fold_name(segment);
  }
  return folded;
}

bool is_side_file(std::string_view path) {
  auto segments = path_segments(path);
  if (segments.empty()) return false;
  if (segments.front() == kSideFolder) return true;
  // Anything below an AppleDouble name goes with it.
  return std::any_of(segments.begin(), segments.end(), [](std::string_view segment) {
    return segment.starts_with(kAppleDoublePrefix);
  });
}

Result<void> check_archive_entries(const std::vector<ArchiveEntry>& entries) {
  // Each link's folded path, and its path as archived.
  std::map<std::string, std::string> links;
  for (const auto& entry : entries) {
    if (auto named = check_name(entry); !named) return named;
    if (entry.kind != ArchiveEntry::Kind::link) continue;
    if (entry.size == 0) return refused(entry, "is a link without a target");
    // Spellings of one path meet here: "a//b" and "a/./b" both fold to "a/b", so the second is
    // refused.
    if (!links.try_emplace(folded_path(entry.path), entry.path).second) {
      return refused(entry, "is a link listed twice");
    }
  }
  for (const auto& entry : entries) {
    auto folded = folded_path(entry.path);
    bool is_link = entry.kind == ArchiveEntry::Kind::link;
    // Another entry of a link's name would be written in its place, or through it.
    if (!is_link && links.contains(folded)) return refused(entry, "has the name of a link");
    // Looks up the folders above the entry: "a/b/c" tries "a", then "a/b", but not the whole path,
    // so a link does not match itself.
    for (auto slash = folded.find('/'); slash != std::string::npos;
         slash = folded.find('/', slash + 1)) {
      auto link = links.find(folded.substr(0, slash));
      if (link != links.end()) {
        return refused(entry, "would be written through the link " + util::quoted(link->second));
      }
    }
  }
  return {};
}

}  // namespace tessel::install
