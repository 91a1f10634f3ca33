// HeadStart: the installation of the product this installer is built for, begun as the process
// starts, while the window and the page are still starting. Until the page's `install` joins it,
// it only fetches the feed and downloads and checks archives into the download cache, and its
// events wait; the page then receives every one of them, in order, as if it had asked first.
// A page that asks after the early run has failed gets that failure, as it would have from a run
// of its own. A page that asks for other values installs afresh; a page that never asks leaves it
// holding, and nothing is installed or launched. Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "install/app_info.h"
#include "install/progress_events.h"
#include "install/run_gate.h"
#include "runtime/task.h"
#include "runtime/task_group.h"
#include "util/mutex.h"
#include "util/result.h"

namespace tessel::app {

// An installation that waits at `gate` before it changes what it installs.
using EarlyRunner = std::function<Result<void>(
    const install::AppInfo& info, const install::SendState& send_state, install::RunGate& gate)>;

class HeadStart {
 public:
  HeadStart(install::AppInfo info, const EarlyRunner& run,
            const runtime::StartHook& before_thread_start = {});
  // Ends the run at once (every blocking call of it is stopped) and waits for it.
  ~HeadStart();
  HeadStart(const HeadStart&) = delete;
  HeadStart& operator=(const HeadStart&) = delete;

  // For the page's `install` of `info`, once: the early run's outcome (its failure too, when it
  // ended before the page asked), its events sent to `send_state` from the first. Nothing when
  // it ran for other values (it is ended first) or was joined before: the caller then installs
  // afresh.
  std::optional<Result<void>> join(const install::AppInfo& info,
                                   const install::SendState& send_state);
  // Ends the run at once, without waiting.
  void cancel() { gate_.cancel(); }
  bool finished() const;

 private:
  void send(const install::InstallStatePayload& payload) EXCLUDES(mutex_);
  // Waits for the run; its outcome, or why it did not run to its end.
  Result<void> wait_for_run();

  const install::AppInfo info_;
  util::Mutex mutex_;
  std::vector<install::InstallStatePayload> held_ GUARDED_BY(mutex_);  // until a sink joins
  install::SendState sink_ GUARDED_BY(mutex_);
  bool joined_ GUARDED_BY(mutex_) = false;
  install::RunGate gate_;
  std::atomic<bool> finished_ = false;
  std::atomic<bool> failed_before_joined_ = false;
  bool started_ = false;
  // Written by the run's task, read once it is joined.
  Result<void> outcome_;
  runtime::TaskGroup task_;  // last: its destructor is not relied on, but runs first
};

}  // namespace tessel::app
