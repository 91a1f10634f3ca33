// Unpacking: what is unpacked while the downloads go on. Each archive is unpacked into staging as
// soon as it is downloaded and checked, on the unpack queue's workers; staging in the download
// cache begins at once, the application's staging beside the applications folder waits for the
// gate. finish() then awaits them in feed order and gives the swaps that put them in place.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "download/local_component.h"
#include "install/app_info.h"
#include "install/entry_swaps.h"
#include "install/extract.h"
#include "install/product_folders.h"
#include "install/progress_events.h"
#include "install/staging.h"
#include "install/unpack_queue.h"
#include "parser/feed.h"
#include "runtime/stop.h"
#include "runtime/task.h"
#include "util/mutex.h"

namespace tessel::install {

class Unpacking {
 public:
  // `app` is where the application is installed; `run_stop` ends the 7-Zip runs of a run that
  // stops. Each archive's slot is its feed index.
  Unpacking(const parser::Config& feed, const AppInfo& info, const ProductFolders& folders,
            const std::filesystem::path& app, const SevenZip& seven_zip,
            const runtime::StartHook& before_thread_start, const runtime::StopToken& run_stop);
  // A run that fails or is cancelled does not wait for its 7-Zip runs to finish.
  ~Unpacking() { stop_.request_stop(); }
  Unpacking(const Unpacking&) = delete;
  Unpacking& operator=(const Unpacking&) = delete;

  // On a download's task: queues the archive of the component at `index`.
  void downloaded(std::size_t index, const download::LocalComponent& component);

  // Lets the unpacking begin, once every download has started.
  void begin() { queue_.open(); }

  // Lets the application's unpacking begin where it waited for the gate.
  void gate_opened();

  // The "Installing" events in feed order, the installer's archive last, each sent as its
  // unpacking is awaited; then the swaps that put the components in place.
  Result<std::vector<EntrySwap>> finish(const std::vector<download::LocalComponent>& results,
                                        const SendState& send_state);

  const Staging& staging() const { return staging_; }
  void keep_staging() { staging_.keep(); }

 private:
  void submit_app() REQUIRES(app_mutex_);

  const AppInfo& info_;
  const ProductFolders& folders_;
  runtime::LinkedStopSource stop_;
  const SevenZip seven_zip_;
  Staging staging_;
  util::Mutex app_mutex_;
  bool app_waits_for_gate_ GUARDED_BY(app_mutex_);
  bool app_submitted_ GUARDED_BY(app_mutex_) = false;
  std::optional<std::pair<std::size_t, std::filesystem::path>> app_archive_ GUARDED_BY(app_mutex_);
  // One entry a slot, written only by its job before it is done.
  std::vector<std::vector<EntrySwap>> staged_swaps_;
  UnpackQueue queue_;  // last: its running jobs end before the members they use go
};

}  // namespace tessel::install
