#include "install/component_staging.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "install/entry_merge.h"
#include "install/records.h"
#include "install/staging.h"
#include "log/log.h"
#include "parser/feed_reader.h"
#include "util/os_error.h"
#include "util/quoted.h"

namespace tessel::install {
namespace {

using download::LocalComponent;

// A component's role names its entry in the component folder, which placing it replaces or
// removes. A role that is not one plain name (empty, "..", a separator, an absolute path) would
// point that outside the folder.
Result<void> check_roles(const std::vector<LocalComponent>& components) {
  for (const auto& component : components) {
    if (!parser::is_safe_role(component.role)) {
      return make_error("invalid component role: " + util::quoted(component.role));
    }
  }
  return {};
}

// Something answers to the name, a dangling link included.
bool entry_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Where an entry that an archive delivered goes in the component folder.
std::string placed_name(const std::string& role, const std::string& entry) {
  if (role == kNodeModulesRole && entry == kNodeModulesTemporaryName) {
    // The `node_modules` archive may deliver its content under a temporary name.
    log::debug(log::kMain, "rename {} to {}", kNodeModulesTemporaryName, kNodeModulesArchiveName);
    return std::string(kNodeModulesArchiveName);
  }
  return entry;
}

}  // namespace

Result<std::vector<EntrySwap>> stage_component(const LocalComponent& component,
                                               const std::filesystem::path& component_folder,
                                               const std::filesystem::path& folder,
                                               const SevenZip& seven_zip) {
  if (auto checked = check_roles({component}); !checked) return checked.error();
  const auto unpacked = folder / "unpacked";
  const auto replaced = folder / "replaced";
  std::error_code ec;
  for (const auto& made : {unpacked, replaced}) {
    std::filesystem::create_directories(made, ec);
    if (ec) return util::fs_error("", ec);
  }
  const std::string archive = component.path.value_or("");
  log::info(log::kMain, "Extracting file: {} to {}", archive,
            util::quoted(component_folder.string()));
  auto extracted = extract_with_progress(seven_zip, archive, unpacked);
  if (!extracted) {
    log::info(log::kMain, "Failed to extract file: {}", archive);
    return reworded(extracted.error(), extracted.message(),
                    component.role + " " + archive + ": " + extracted.error().full_text());
  }
  log::debug(log::kMain, "Extracted file");

  std::vector<std::string> entries;
  for (std::filesystem::directory_iterator it(unpacked, ec), end; !ec && it != end;
       it.increment(ec)) {
    entries.push_back(it->path().filename().string());
  }
  if (ec) return util::fs_error("", ec);
  std::sort(entries.begin(), entries.end());
  // An archive without its role's entry would take the installed one away and record a path
  // that does not exist.
  if (auto delivered = check_role_entry(component.role, entries); !delivered)
    return delivered.error();
  std::vector<EntrySwap> swaps;
  bool role_delivered = false;
  for (const auto& entry : entries) {
    auto name = placed_name(component.role, entry);
    bool own = name == component.role;
    role_delivered = role_delivered || own;
    // The `<role>` entry is the component's own and replaced whole; what else the archive
    // delivers is unpacked over what the folder holds.
    swaps.push_back({.staged = unpacked / entry,
                     .target = component_folder / name,
                     .aside = replaced / name,
                     .merge = !own});
  }
  if (entry_exists(component_folder / component.role)) {
    log::debug(log::kMain, "removing old component dir: {}", component.role);
    if (!role_delivered) {
      swaps.push_back(
          {.target = component_folder / component.role, .aside = replaced / component.role});
    }
  }
  return swaps;
}

Result<void> check_role_entry(std::string_view role, const std::vector<std::string>& top_level) {
  auto has = [&top_level](std::string_view name) {
    return std::find(top_level.begin(), top_level.end(), name) != top_level.end();
  };
  if (has(role)) return {};
  if (role == kNodeModulesRole &&
      (has(kNodeModulesTemporaryName) || has(kNodeModulesArchiveName))) {
    return {};
  }
  return make_error("the archive of " + util::quoted(role) + " has no top-level entry " +
                    util::quoted(role) + " (it has " +
                    (top_level.empty() ? std::string("nothing") : util::quoted_list(top_level)) +
                    ")");
}

std::filesystem::path component_staging_folder(const std::filesystem::path& staging,
                                               std::size_t index) {
  // Numbered folders: a role could be any name, theirs never collide.
  return staging / std::to_string(index);
}

std::filesystem::path merged_staging_folder(const std::filesystem::path& staging) {
  return staging / "merged";
}

Result<std::vector<EntrySwap>> stage_in_order(const std::vector<LocalComponent>& components,
                                              const SendState& send_state, const StageOne& stage,
                                              const std::filesystem::path& merge_folder) {
  // Nothing is announced for a list that holds a role which cannot be placed.
  if (auto checked = check_roles(components); !checked) return checked.error();
  std::uint64_t total = 0;
  for (const auto& component : components) total += component.size;
  std::uint64_t installed = 0;
  std::vector<EntrySwap> staged_swaps;
  for (std::size_t i = 0; i < components.size(); ++i) {
    double progress = static_cast<double>(installed) / static_cast<double>(total) * 90.0;
    send_state({.state = InstallState::installing,
                .role = components[i].role,
                .progress = progress,
                .total_bytes = total});
    auto staged = stage(i);
    if (!staged) return staged.error();
    for (auto& swap : *staged) staged_swaps.push_back(std::move(swap));
    installed += components[i].size;
  }
  return merge_entries(staged_swaps, merge_folder);
}

void remove_component_archives(const std::vector<LocalComponent>& components) {
  for (const auto& component : components) {
    std::error_code ec;
    if (component.path && std::filesystem::remove(*component.path, ec)) {
      log::debug(log::kMain, "Removed zip file");
    }
  }
}

}  // namespace tessel::install
