// Placement of the auxiliary components: each archive is unpacked into a staging folder of its
// own, and the entries it holds become swaps into the per-user component folder, replacing what an
// earlier installation left there. The installation's commit carries the swaps out together with
// the application's, so that an interruption leaves one whole product or the other.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "download/local_component.h"
#include "install/entry_swaps.h"
#include "install/extract.h"
#include "install/progress_events.h"
#include "util/result.h"

namespace tessel::install {

// The staging folder of the `index`th component, under `staging`.
std::filesystem::path component_staging_folder(const std::filesystem::path& staging,
                                               std::size_t index);
// Where entries that several archives (or an archive and the installed copy) deliver are merged,
// under `staging`.
std::filesystem::path merged_staging_folder(const std::filesystem::path& staging);

// Unpacks one component into `folder` (its staging folder, on the component folder's file
// system) and gives the swaps that will place what it holds: its `<role>` entry replaces the one
// in `component_folder`, and an earlier one that its archive does not deliver goes; every other
// top-level entry is merged over the entry of that name, as unpacking into the folder would
// (`node_modules.asar_tmp` becomes `node_modules.asar`). Nothing installed is touched; safe to
// run beside other components' unpacking.
Result<std::vector<EntrySwap>> stage_component(const download::LocalComponent& component,
                                               const std::filesystem::path& component_folder,
                                               const std::filesystem::path& folder,
                                               const SevenZip& seven_zip);

// Refuses a component whose archive delivers no top-level entry of its role's name among
// `top_level` (for `node_modules`, the `.asar` entries placement records instead are enough).
Result<void> check_role_entry(std::string_view role, const std::vector<std::string>& top_level);

// Gives the staged swaps of the component at a position of the list.
using StageOne = std::function<Result<std::vector<EntrySwap>>(std::size_t position)>;

// In list order: sends each component's "Installing" event (its share of 90 % starting where
// the ones before it end), then has `stage` give its swaps; stops at the first failure, and
// before any event when a role cannot name an entry of the component folder. Gives
// the swaps of all of them, in order, those of one name merged in `merge_folder` (see
// merge_entries).
Result<std::vector<EntrySwap>> stage_in_order(
    const std::vector<download::LocalComponent>& components, const SendState& send_state,
    const StageOne& stage, const std::filesystem::path& merge_folder);

// Deletes the downloaded archives of components that are in place.
void remove_component_archives(const std::vector<download::LocalComponent>& components);

}  // namespace tessel::install
