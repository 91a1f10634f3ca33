/*
 * Runs one task per feed component beside a task that relays their progress, and stops the rest
 * when one fails. start() spawns them, each download fills its own slot of a shared list, and
 * join() waits and hands the list over. Failure and cancellation both go through stop(), which
 * acts on the source whose token the task group was given.
 */
#include "install/component_downloads.h"

#include <utility>

#include "install/progress_relay.h"
#include "log/log.h"
#include "runtime/channel.h"

namespace tessel::install {

ComponentDownloads::ComponentDownloads(runtime::StopSource& run_stop,
                                       const runtime::StopToken& cancelled,
                                       const InstallContext& context)
    : run_stop_(run_stop),
      download_context_{.make_client = context.make_client,
                        .cache = context.cache,
                        .limits = context.download_limits,
                        .feed_limits = context.feed_limits},
      on_cancel_(cancelled, [this] { stop("the installation was cancelled"); }),
      tasks_(run_stop.token(), context.before_thread_start) {
  // Set in the body because `tasks_` is declared last and does not exist yet when
  // `download_context_` is built.
  download_context_.stop = tasks_.stop_token();
}

// The tasks keep references to `feed`'s components, `fallback_url` and `send_state`, so these must
// live until join() returns.
void ComponentDownloads::start(const parser::Config& feed, const std::filesystem::path& cache,
                               const std::string& fallback_url, const SendState& send_state,
                               OnDownloaded on_downloaded) {
  auto total = calc_totol_download_size(feed);
  log::debug(log::kMain, "total download size: {}", total);
  on_downloaded_ = std::move(on_downloaded);
  // Sized before any task runs; growing it later could move slots while tasks write to them.
  results_.resize(feed.componments.size());
  // The relay ends once every sender is gone: the downloads' copies go with their tasks.
  auto channel = runtime::make_channel<download::DownloadProgress>(kProgressCapacity);
  download::ProgressSender progress = std::move(channel.first);
  if (!tasks_.spawn([&send_state, total, rx = std::move(channel.second)]() mutable {
        run_progress_relay(send_state, std::move(rx), total);
      })) {
    return;  // the group has failed: join() says why
  }
  for (std::size_t index = 0; index < feed.componments.size(); ++index) {
    start_download(index, feed.componments[index], cache, fallback_url, progress);
  }
}

void ComponentDownloads::start_download(std::size_t index, const parser::Component& component,
                                        const std::filesystem::path& cache,
                                        const std::string& fallback_url,
                                        const download::ProgressSender& progress) {
  auto started = tasks_.spawn([this, index, &component, cache, &fallback_url, progress] {
    auto& slot = results_[index];
    try {
      slot = download::download_componment(component, cache, fallback_url, progress,
                                           download_context_);
      if (!slot.path) {
        // A missing path is no task failure: join() can still succeed, and its caller must check
        // each path.
        stop(component.role + " could not be downloaded");
      } else {
        on_downloaded_(index, slot);
      }
    } catch (...) {
      // Also reached when `on_downloaded_` throws. The others are stopped before the exception
      // goes on to the task group.
      stop(component.role + " ended abnormally");
      throw;
    }
  });
  if (!started) stop("a download could not start");
}

void ComponentDownloads::stop(std::string_view why) {
  // Several tasks may get here at once; the exchange lets just the first log its reason.
  if (!stopping_.exchange(true)) log::info(log::kMain, "stopping the other downloads: {}", why);
  run_stop_.request_stop();
}

Result<std::vector<download::LocalComponent>> ComponentDownloads::join() {
  if (auto joined = tasks_.join(); !joined) {
    log::error(log::kMain, "Failed to download files: {}", joined.message());
    return joined.error();
  }
  // Moves the list out, so call join() once.
  return std::move(results_);
}

}  // namespace tessel::install
