// ComponentDownloads: every component of a feed downloading at once, each on a task of its own,
// beside the progress relay's task. One component that cannot be had dooms the installation, so
// it stops the others at once instead of letting them run on (for minutes against a stalled
// server) before the failure is shown; a cancelled installation stops them too.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "download/component_download.h"
#include "download/local_component.h"
#include "install/install_context.h"
#include "install/progress_events.h"
#include "parser/feed.h"
#include "runtime/stop.h"
#include "runtime/task_group.h"
#include "util/result.h"

namespace tessel::install {

class ComponentDownloads {
 public:
  // Called on a download's task with each component downloaded and checked, and its feed index.
  using OnDownloaded =
      std::function<void(std::size_t index, const download::LocalComponent& component)>;

  // Stopping the downloads requests `run_stop`; so does a request on `cancelled`.
  ComponentDownloads(runtime::StopSource& run_stop, const runtime::StopToken& cancelled,
                     const InstallContext& context);
  ComponentDownloads(const ComponentDownloads&) = delete;
  ComponentDownloads& operator=(const ComponentDownloads&) = delete;

  // Starts the relay and one task a component, downloading into `cache`.
  void start(const parser::Config& feed, const std::filesystem::path& cache,
             const std::string& fallback_url, const SendState& send_state,
             OnDownloaded on_downloaded);

  // Stops every download; the first reason given is logged.
  void stop(std::string_view why);

  // Set once the downloads stop, whatever the reason.
  runtime::StopToken stop_token() const { return tasks_.stop_token(); }

  // Waits for every task, the relay's too, so that every progress event is out before the first
  // "Installing" one. The components in feed order, each with a path or not.
  Result<std::vector<download::LocalComponent>> join();

 private:
  void start_download(std::size_t index, const parser::Component& component,
                      const std::filesystem::path& cache, const std::string& fallback_url,
                      const download::ProgressSender& progress);

  runtime::StopSource& run_stop_;
  std::atomic<bool> stopping_ = false;
  download::ComponentDownloadContext download_context_;
  OnDownloaded on_downloaded_;
  // One slot a task, read once every task has been joined.
  std::vector<download::LocalComponent> results_;
  runtime::StopCallback on_cancel_;
  runtime::TaskGroup tasks_;  // last: its tasks end before the members they use go
};

}  // namespace tessel::install
