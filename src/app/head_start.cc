#include "app/head_start.h"

#include "log/log.h"

namespace tessel::app {

HeadStart::HeadStart(install::AppInfo info, const EarlyRunner& run,
                     const runtime::StartHook& before_thread_start)
    : info_(std::move(info)), task_({}, before_thread_start) {
  log::info(log::kMain, "starting the installation of {} before the page asks", info_.name);
  started_ = task_.spawn([this, run] {
    outcome_ = run(
        info_, [this](const install::InstallStatePayload& payload) { send(payload); }, gate_);
    finished_.store(true);
  });
  if (!started_) finished_.store(true);
}

HeadStart::~HeadStart() {
  gate_.cancel();
  (void)task_.join();
}

bool HeadStart::finished() const {
  // Only the flag: the page's install may be joining the task on another thread.
  return finished_.load();
}

void HeadStart::send(const install::InstallStatePayload& payload) {
  util::MutexLock lock(mutex_);
  if (sink_) {
    sink_(payload);
  } else {
    held_.push_back(payload);
  }
}

Result<void> HeadStart::wait_for_run() {
  if (auto joined = task_.join(); !joined) return joined;
  return outcome_;
}

std::optional<Result<void>> HeadStart::join(const install::AppInfo& info,
                                            const install::SendState& send_state) {
  {
    util::MutexLock lock(mutex_);
    if (joined_) return std::nullopt;
    joined_ = true;
  }
  if (info != info_) {
    log::info(log::kMain, "the page asks for another installation: ending the early one");
    gate_.cancel();
    (void)task_.join();
    return std::nullopt;
  }
  if (!started_) return std::nullopt;
  // A run that has already failed (none succeeds before its gate opens) is the page's all the
  // same: it receives that run's events and its failure, and the server is not asked again.
  // Retry is the page's next `install`, a fresh run.
  failed_before_joined_.store(finished_.load());
  log::info(log::kMain, "the page's installation joins the one started early{}",
            failed_before_joined_.load() ? ", which has failed" : "");
  {
    // Under the lock, so no event of the run slips between those held and the live ones.
    util::MutexLock lock(mutex_);
    for (const auto& payload : held_) send_state(payload);
    held_.clear();
    sink_ = send_state;
  }
  gate_.open();
  return wait_for_run();
}

}  // namespace tessel::app
