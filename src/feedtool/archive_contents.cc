#include "feedtool/archive_contents.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <fstream>

#include "install/records.h"
#include "platform/executable.h"
#include "platform/process.h"
#include "util/ascii.h"
#include "util/quoted.h"

namespace tessel::feedtool {
namespace {

constexpr std::string_view kPathField = "Path = ";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_suffix_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
}

// Whether the file starts as a 7z or a zip archive does.
bool has_archive_signature(const std::filesystem::path& archive) {
  std::ifstream in(archive, std::ios::binary);
  std::string head(4, '\0');
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return false;
  return head == std::string("7z\xBC\xAF", 4) || head == std::string("PK\x03\x04", 4);
}

// 7-Zip's own account of why it could not list the file: its lines that say ERROR, or what it
// says is wrong ("Is not archive").
std::string seven_zip_complaint(std::string_view err) {
  std::string said;
  while (!err.empty()) {
    auto end = err.find('\n');
    auto line = util::trim(err.substr(0, end));
    err.remove_prefix(end == std::string_view::npos ? err.size() : end + 1);
    if (line.empty() || line == "ERRORS:") continue;
    if (!said.empty()) said += "; ";
    said += line;
  }
  return said;
}

// "2.1.0-beta" as its numbers and its suffix.
struct VersionParts {
  std::vector<unsigned long long> numbers;
  std::string_view suffix;
};

std::optional<VersionParts> version_parts(std::string_view text) {
  VersionParts parts;
  auto dash = text.find('-');
  auto numbers = text.substr(0, dash);
  if (dash != std::string_view::npos) parts.suffix = text.substr(dash + 1);
  while (true) {
    auto dot = numbers.find('.');
    auto number = numbers.substr(0, dot);
    unsigned long long value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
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

std::filesystem::path seven_zip_beside_executable(const std::filesystem::path& fallback) {
  if (auto dir = platform::executable_dir()) {
    std::error_code ec;
    if (std::filesystem::exists(*dir / "7z", ec)) return *dir / "7z";
  }
  return fallback;
}

Result<std::vector<std::string>> list_archive(const SevenZipProgram& seven_zip,
                                              const std::filesystem::path& archive) {
  if (!has_archive_signature(archive)) {
    return make_error(fmt::format("{} is not a 7z or zip archive", util::quoted(archive.string())));
  }
  auto output = platform::run_process(
      {.program = seven_zip.program.string(),
       .args = {"l", "-slt", "-ba", "--", std::filesystem::absolute(archive).string()}},
      seven_zip.children);
  if (!output) {
    return make_error(fmt::format("cannot run {}: {}", util::quoted(seven_zip.program.string()),
                                  output.message()));
  }
  if (output->exit_code != 0) {
    return make_error(fmt::format("{} is not an archive 7-Zip can open: {}",
                                  util::quoted(archive.string()),
                                  seven_zip_complaint(output->err)));
  }
  std::vector<std::string> paths;
  std::string_view out = output->out;
  while (!out.empty()) {
    auto end = out.find('\n');
    auto line = out.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.remove_prefix(end == std::string_view::npos ? out.size() : end + 1);
    if (line.starts_with(kPathField)) paths.emplace_back(line.substr(kPathField.size()));
  }
  return paths;
}

std::vector<std::string> top_level_entries(const std::vector<std::string>& paths) {
  std::vector<std::string> entries;
  for (const auto& path : paths) {
    auto first = path.substr(0, path.find_first_of("/\\"));
    if (first.empty()) continue;
    if (std::find(entries.begin(), entries.end(), first) == entries.end()) {
      entries.push_back(first);
    }
  }
  return entries;
}

Result<void> check_installer_contents(const std::vector<std::string>& paths,
                                      std::string_view name) {
  std::vector<std::string> apps;
  for (const auto& entry : top_level_entries(paths)) {
    if (entry.ends_with(".app")) apps.push_back(entry);
  }
  const std::string wanted = std::string(name) + ".app";
  if (apps.empty()) {
    return make_error(fmt::format("the installer archive holds no application (wanted {})",
                                  util::quoted(wanted)));
  }
  if (apps.size() > 1) {
    return make_error(
        fmt::format("the installer archive holds {} applications, {}; the "
                    "installer takes exactly one",
                    apps.size(), util::quoted_list(apps)));
  }
  if (apps.front() != wanted) {
    return make_error(fmt::format("the installer archive holds {}, but the installer installs {}",
                                  util::quoted(apps.front()), util::quoted(wanted)));
  }
  return {};
}

std::optional<std::string> component_contents_warning(const std::vector<std::string>& paths,
                                                      std::string_view role) {
  auto entries = top_level_entries(paths);
  auto has = [&entries](std::string_view name) {
    return std::find(entries.begin(), entries.end(), name) != entries.end();
  };
  if (has(role)) return std::nullopt;
  // Placement renames the `node_modules` archive's temporary entry to the one it records.
  if (role == install::kNodeModulesRole &&
      (has(install::kNodeModulesTemporaryName) || has(install::kNodeModulesArchiveName))) {
    return std::nullopt;
  }
  return fmt::format(
      "the archive of {} has no top-level entry {} (it has {}): the installer "
      "records a folder that will not exist",
      util::quoted(role), util::quoted(role), util::quoted_list(entries));
}

bool is_release_version(std::string_view version) {
  auto parts = version_parts(version);
  if (!parts) return false;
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
  return left->suffix.compare(right->suffix);
}

}  // namespace tessel::feedtool
