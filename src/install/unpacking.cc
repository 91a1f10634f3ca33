/*
 * Turns finished downloads into unpacked staging folders and the swaps that install them. A
 * component's job leaves its swaps in staged_swaps_ at its feed index, and finish() reads that
 * element only after waiting for the slot, so the vector needs no lock. The installer archive is
 * submitted by whichever comes later, its download or the permission to unpack it. finish()
 * therefore has to follow every downloaded() call, and gate_opened() where the application waits
 * for it; a slot not yet submitted is an error, not a wait.
 */
#include "install/unpacking.h"

#include "install/app_replacement.h"
#include "install/component_staging.h"
#include "platform/disk_space.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;

// Where the installer archive is unpacked: in the cache when the application's folder is on the
// same file system, so that it can be unpacked before the gate opens and still be renamed into
// place; beside the application otherwise.
fs::path app_staging_folder(const ProductFolders& folders, const fs::path& app) {
  auto cache = platform::disk_space(folders.cache);
  auto applications = platform::disk_space(app.parent_path());
  // If either query fails, the devices can't be compared and the folder beside the application is
  // used.
  if (cache && applications && cache->device == applications->device) return folders.cache;
  return app.parent_path();
}

}  // namespace

// The initializers build on one another, so the members' declaration order matters: seven_zip_
// takes its token from stop_, and app_waits_for_gate_ reads the path staging_ chose. staged_swaps_
// gets its full size here and never grows, so jobs can write different elements at the same time.
Unpacking::Unpacking(const parser::Config& feed, const AppInfo& info, const ProductFolders& folders,
                     const fs::path& app, const SevenZip& seven_zip,
                     const runtime::StartHook& before_thread_start,
                     const runtime::StopToken& run_stop)
    : info_(info),
      folders_(folders),
      stop_(run_stop),
      seven_zip_(seven_zip.stopped_by(stop_.token())),
      staging_(folders.cache, app_staging_folder(folders, app), info.name),
      app_waits_for_gate_(staging_.app_unpacked().parent_path() != folders.cache),
      staged_swaps_(feed.componments.size()),
      queue_(UnpackQueue::workers_for_this_machine(), before_thread_start) {}

void Unpacking::downloaded(std::size_t index, const download::LocalComponent& component) {
  if (component.role == parser::kInstallerRole) {
    util::MutexLock lock(app_mutex_);
    // Recorded even when it can't be submitted yet; gate_opened() then picks it up from here.
    app_archive_ = {index, fs::path(*component.path)};
    if (!app_waits_for_gate_) submit_app();
    return;
  }
  // The component is captured by value, since the job may run long after this call has returned.
  queue_.submit(index, [this, index, component] {
    auto staged =
        stage_component(component, folders_.components,
                        component_staging_folder(staging_.components(), index), seven_zip_);
    if (!staged) return Result<void>(staged.error());
    staged_swaps_[index] = std::move(*staged);
    return Result<void>();
  });
}

void Unpacking::gate_opened() {
  util::MutexLock lock(app_mutex_);
  app_waits_for_gate_ = false;
  submit_app();
}

Result<std::vector<EntrySwap>> Unpacking::finish(
    const std::vector<download::LocalComponent>& results, const SendState& send_state) {
  std::vector<download::LocalComponent> components;
  // Maps a position among the components to its feed index. With results A, B and the installer,
  // slots is {0, 1}, and slot 2 is left for the last wait below.
  std::vector<std::size_t> slots;
  for (std::size_t index = 0; index < results.size(); ++index) {
    if (results[index].role == parser::kInstallerRole) continue;
    components.push_back(results[index]);
    slots.push_back(index);
  }
  auto swaps = stage_in_order(
      components, send_state,
      [&](std::size_t position) -> Result<std::vector<EntrySwap>> {
        auto slot = slots[position];
        if (auto staged = queue_.wait(slot); !staged) return staged.error();
        // Moved out, so a slot's swaps can be taken only once.
        return std::move(staged_swaps_[slot]);
      },
      merged_staging_folder(staging_.components()));
  if (!swaps) return swaps;
  send_state({.state = InstallState::installing, .role = parser::kInstallerRole});
  // Completion puts the installer's own component last.
  if (auto staged = queue_.wait(results.size() - 1); !staged) return staged.error();
  return swaps;
}

// Queues the installer archive once it has arrived, once.
void Unpacking::submit_app() {
  // Reached from both downloaded() and gate_opened(). The first test covers a gate that opens
  // before the archive arrives, the second a gate that opens after the archive was already queued.
  if (!app_archive_ || app_submitted_) return;
  app_submitted_ = true;
  queue_.submit(app_archive_->first, [this, archive = app_archive_->second] {
    return stage_app(seven_zip_, archive, staging_, info_.name);
  });
}

}  // namespace tessel::install
