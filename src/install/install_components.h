// Placement of the auxiliary components: each archive is unpacked into a staging folder, with an
// "Installing" event before each, and only once all of them are unpacked are the entries they
// hold swapped into the per-user component folder, replacing what an earlier installation left
// there. Runs on the install pipeline's thread; components go one after another and each 7-Zip
// run blocks until it ends.
#pragma once

#include <filesystem>
#include <functional>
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
// system) and gives the swaps that will place what it holds, as stage_components describes.
// Nothing installed is touched; safe to run beside other components' unpacking.
Result<std::vector<EntrySwap>> stage_component(const download::LocalComponent& component,
                                               const std::filesystem::path& component_folder,
                                               const std::filesystem::path& folder,
                                               const SevenZip& seven_zip);

// Gives the staged swaps of the component at a position of the list.
using StageOne = std::function<Result<std::vector<EntrySwap>>(std::size_t position)>;

// In list order: sends each component's "Installing" event (its share of 90 % starting where
// the ones before it end), then has `stage` give its swaps; stops at the first failure. Gives
// the swaps of all of them, in order, those of one name merged in `merge_folder` (see
// merge_entries).
Result<EntrySwaps> stage_in_order(const std::vector<download::LocalComponent>& components,
                                  const SendState& send_state, const StageOne& stage,
                                  const std::filesystem::path& merge_folder);

// Unpacks every component (each with a path; the installer's own archive left out) into its own
// folder under `staging`, which must be on the component folder's file system, in list order.
// Nothing installed is touched. Gives the swaps that put the components in place: a
// component's `<role>` entry replaces the one in `component_folder`, and an earlier one that its
// archive does not deliver goes; every other top-level entry is merged over the entry of that
// name, as unpacking into the folder would (`node_modules.asar_tmp` becomes
// `node_modules.asar`).
Result<EntrySwaps> stage_components(const std::vector<download::LocalComponent>& components,
                                    const std::filesystem::path& component_folder,
                                    const std::filesystem::path& staging,
                                    const SendState& send_state, const SevenZip& seven_zip);

// Deletes the downloaded archives of components that are in place.
void remove_component_archives(const std::vector<download::LocalComponent>& components);

// Stages the components beside `component_folder` and swaps them in: either every component is
// placed, or (at the first failure) none is and the folder stays as it was. The archives are
// deleted once placed.
Result<void> install_components(const std::vector<download::LocalComponent>& components,
                                const std::filesystem::path& component_folder,
                                const SendState& send_state, const SevenZip& seven_zip);

}  // namespace tessel::install
