#include "install/run_install.h"

#include <atomic>
#include <map>
#include <optional>
#include <utility>

#include "download/component_download.h"
#include "download/file_name.h"
#include "install/app_data.h"
#include "install/app_replacement.h"
#include "install/commit.h"
#include "install/free_space.h"
#include "install/install_components.h"
#include "install/progress_relay.h"
#include "install/records.h"
#include "install/run_gate.h"
#include "install/staging.h"
#include "install/unpack_queue.h"
#include "log/log.h"
#include "net/http_client.h"
#include "parser/feed_fetch.h"
#include "parser/feed_url.h"
#include "platform/disk_space.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "runtime/stop.h"
#include "runtime/task_group.h"
#include "util/ascii.h"
#include "util/mutex.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;
using download::LocalComponent;

constexpr std::string_view kLockName = kInstallLockName;

struct Folders {
  fs::path product;
  fs::path components;
  fs::path cache;
  // Held for the whole run: one installation of a product at a time.
  std::optional<platform::FileLock> lock;
};

// The product data folder first, then its lock, and only then the cache inside it: a second
// installer of the product stops before touching the cache or the components.
Result<Folders> prepare_folders(const AppInfo& info, const platform::Env& env) {
  auto product = get_appdata_dir(env, info.name);
  if (!product) return product.error();
  Folders folders;
  auto made = make_dir_exist(*product, kPrivateFolderMode);
  if (!made) return made.error();
  folders.product = *made;
  auto lock = platform::FileLock::try_lock(folders.product / kLockName);
  if (!lock) return lock.error();
  if (!*lock) return make_error("another installation of " + info.name + " is running");
  folders.lock = std::move(*lock);
  folders.components = folders.product / info.app_id;  // made once the gate opens
  auto cache = make_dir_exist(folders.product / "installer-cache", kPrivateFolderMode);
  if (!cache) return cache.error();
  folders.cache = *cache;
  if (auto settled = settle_interrupted_commit(folders.product); !settled) return settled.error();
  // Under the lock, whatever staging the cache holds was left by a run that ended.
  remove_staging_leftovers(folders.cache, info.name);
  return folders;
}

// Where the installer archive is unpacked: in the cache when the application's folder is on the
// same file system, so that it can be unpacked before the gate opens and still be renamed into
// place; beside the application otherwise.
fs::path app_staging_folder(const Folders& folders, const fs::path& app) {
  auto cache = platform::disk_space(folders.cache);
  auto applications = platform::disk_space(app.parent_path());
  if (cache && applications && cache->device == applications->device) return folders.cache;
  return app.parent_path();
}

// An archive without a digest is installed unchecked, as the feed asks; but not one fetched over
// plain http, which anyone on the way could replace with what they like, and which is then run.
Result<void> check_digests(const parser::Config& feed) {
  for (const auto& component : feed.componments) {
    if (!component.md5.empty() || !util::starts_with_ignoring_case(component.url, "http://")) {
      continue;
    }
    auto message = component.role + " has no digest and its address is plain http";
    log::error(log::kMain, "{}", message);
    return make_error(message);
  }
  return {};
}

// Every component downloads into the one cache folder, so no two may share a file name.
Result<void> check_distinct_file_names(const parser::Config& feed) {
  std::map<std::string, std::string> role_by_name;
  for (const auto& component : feed.componments) {
    auto name = download::get_file_name(component.url);
    if (!name || name->empty()) continue;  // that download fails on its own, with its reason
    auto [it, inserted] = role_by_name.emplace(*name, component.role);
    if (!inserted) {
      return make_error("components " + it->second + " and " + component.role +
                        " would both download to " + *name);
    }
  }
  return {};
}

// Called on a download's task with each component downloaded and checked, and its feed index.
using OnDownloaded = std::function<void(std::size_t index, const LocalComponent& component)>;
// Called on the pipeline's thread once every download has started; its failure, or the
// downloads' stop being requested while it waits, ends the installation.
using WhileDownloading = std::function<Result<void>(const runtime::StopToken& downloads_stopped)>;

// Downloads every component at once, each on a task of its own beside the progress relay's;
// results in feed order.
Result<std::vector<LocalComponent>> download_all(
    const parser::Config& feed, const SendState& send_state, const Folders& folders,
    const std::string& fallback_url, const InstallContext& context, RunGate& gate,
    runtime::StopSource& run_stop, const OnDownloaded& on_downloaded,
    const WhileDownloading& while_downloading) {
  auto total = calc_totol_download_size(feed);
  log::debug(log::kMain, "total download size: {}", total);
  // One component that cannot be had dooms the installation: the whole run is stopped at once
  // instead of running on (for minutes against a stalled server) before the failure is shown.
  // A cancelled installation stops it too.
  std::atomic<bool> stopping = false;
  auto stop_downloads = [&](std::string_view why) {
    if (!stopping.exchange(true)) log::info(log::kMain, "stopping the other downloads: {}", why);
    run_stop.request_stop();
  };
  runtime::StopCallback cancelled(gate.cancelled(),
                                  [&] { stop_downloads("the installation was cancelled"); });
  runtime::TaskGroup tasks(run_stop.token(), context.before_thread_start);

  // The relay ends once every sender is gone: the downloads' copies go with their tasks.
  auto channel = runtime::make_channel<download::DownloadProgress>(kProgressCapacity);
  download::ProgressSender progress = std::move(channel.first);
  if (!tasks.spawn([&send_state, total, rx = std::move(channel.second)]() mutable {
        run_progress_relay(send_state, std::move(rx), total);
      })) {
    auto failure = tasks.join();
    log::error(log::kMain, "Failed to download files: {}", failure.message());
    return failure.error();
  }

  download::ComponentDownloadContext download_context{.make_client = context.make_client,
                                                      .cache = context.cache,
                                                      .limits = context.download_limits,
                                                      .feed_limits = context.feed_limits,
                                                      .stop = tasks.stop_token()};
  // One slot a task, read once every task has been joined.
  std::vector<LocalComponent> results(feed.componments.size());
  for (std::size_t index = 0; index < feed.componments.size(); ++index) {
    auto started =
        tasks.spawn([index, &component = feed.componments[index], &folders, &fallback_url, progress,
                     &download_context, &stop_downloads, &on_downloaded, &slot = results[index]] {
          try {
            slot = download::download_componment(component, folders.cache, fallback_url, progress,
                                                 download_context);
            if (!slot.path) {
              stop_downloads(component.role + " could not be downloaded");
            } else {
              on_downloaded(index, slot);
            }
          } catch (...) {
            stop_downloads(component.role + " ended abnormally");
            throw;
          }
        });
    if (!started) stop_downloads("a download could not start");
  }
  progress = download::ProgressSender();  // the relay ends when the downloads have
  auto meanwhile = while_downloading(tasks.stop_token());
  if (!meanwhile) stop_downloads(meanwhile.message());

  // Every task has ended before the run does, whatever the outcome; the relay too, so every
  // progress event is out before the first "Installing" one.
  if (auto joined = tasks.join(); !joined) {
    log::error(log::kMain, "Failed to download files: {}", joined.message());
    return joined.error();
  }
  if (!meanwhile) return meanwhile.error();
  return results;
}

// Room for the downloads in the cache (see free_space.h for the rule).
Result<void> check_room(const parser::Config& feed, const Folders& folders) {
  std::uint64_t all = 0, in_cache = 0;
  for (const auto& component : feed.componments) {
    all = add_sizes(all, component.size);
    // The earlier run's archive at this path is replaced by the download.
    auto name = download::get_file_name(component.url);
    std::error_code ec;
    if (name && !name->empty()) {
      auto size = fs::file_size(folders.cache / *name, ec);
      if (!ec) in_cache += size;
    }
  }
  return check_free_space({{.folder = folders.cache, .bytes = all, .reclaimed = in_cache}});
}

// What is unpacked while the downloads go on: each archive as soon as it is downloaded and
// checked, into staging. Staging in the download cache begins at once; the application's
// staging beside it waits for the gate. Each archive's slot is its feed index.
class Unpacking {
 public:
  Unpacking(const parser::Config& feed, const AppInfo& info, const Folders& folders,
            const fs::path& app, const InstallContext& context, const runtime::StopToken& run_stop)
      : info_(info),
        folders_(folders),
        stop_(run_stop),
        seven_zip_(context.seven_zip.stopped_by(stop_.token())),
        staging_(folders.cache, app_staging_folder(folders, app), info.name),
        app_waits_for_gate_(staging_.app_unpacked().parent_path() != folders.cache),
        staged_swaps_(feed.componments.size()),
        queue_(UnpackQueue::workers_for_this_machine(), context.before_thread_start) {}
  // A run that fails or is cancelled does not wait for its 7-Zip runs to finish.
  ~Unpacking() { stop_.request_stop(); }
  Unpacking(const Unpacking&) = delete;
  Unpacking& operator=(const Unpacking&) = delete;

  // On a download's task.
  void downloaded(std::size_t index, const LocalComponent& component) {
    if (component.role == parser::kInstallerRole) {
      util::MutexLock lock(app_mutex_);
      app_archive_ = {index, fs::path(*component.path)};
      if (!app_waits_for_gate_) submit_app();
      return;
    }
    queue_.submit(index, [this, index, component] {
      auto staged =
          stage_component(component, folders_.components,
                          component_staging_folder(staging_.components(), index), seven_zip_);
      if (!staged) return Result<void>(staged.error());
      staged_swaps_[index] = std::move(*staged);
      return Result<void>();
    });
  }

  // Lets the unpacking begin, once every download has started.
  void begin() { queue_.open(); }

  // Lets the application's unpacking begin where it waited for the gate.
  void gate_opened() {
    util::MutexLock lock(app_mutex_);
    app_waits_for_gate_ = false;
    submit_app();
  }

  // The "Installing" events in feed order, the installer's archive last, each sent as its
  // unpacking is awaited; then the swaps that put the components in place.
  Result<EntrySwaps> finish(const std::vector<LocalComponent>& results,
                            const SendState& send_state) {
    std::vector<LocalComponent> components;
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
          return std::move(staged_swaps_[slot]);
        },
        merged_staging_folder(staging_.components()));
    if (!swaps) return swaps;
    send_state({.state = InstallState::installing, .role = parser::kInstallerRole});
    // Completion puts the installer's own component last.
    if (auto staged = queue_.wait(results.size() - 1); !staged) return staged.error();
    return swaps;
  }

  const Staging& staging() const { return staging_; }
  void keep_staging() { staging_.keep(); }

 private:
  // Queues the installer archive once it has arrived, once.
  void submit_app() REQUIRES(app_mutex_) {
    if (!app_archive_ || app_submitted_) return;
    app_submitted_ = true;
    queue_.submit(app_archive_->first, [this, archive = app_archive_->second] {
      return stage_app(seven_zip_, archive, staging_, info_.name);
    });
  }

  const AppInfo& info_;
  const Folders& folders_;
  // Stops the 7-Zip runs of an installation that ends without waiting for them.
  runtime::LinkedStopSource stop_;
  const SevenZip seven_zip_;
  Staging staging_;
  util::Mutex app_mutex_;
  bool app_waits_for_gate_ GUARDED_BY(app_mutex_);
  bool app_submitted_ GUARDED_BY(app_mutex_) = false;
  std::optional<std::pair<std::size_t, fs::path>> app_archive_ GUARDED_BY(app_mutex_);
  // One entry a slot, written only by its job before it is done.
  std::vector<std::vector<EntrySwap>> staged_swaps_;
  UnpackQueue queue_;  // last: its running jobs end before the members they use go
};

// Swaps everything unpacked into place: a failure at any point leaves the earlier installation
// as it was.
Result<void> install_all(const Folders& folders, const fs::path& app,
                         const std::vector<LocalComponent>& results, Unpacking& unpacking,
                         const SendState& send_state, const InstallContext& context) {
  std::vector<LocalComponent> components;
  for (const auto& result : results) {
    if (result.role != parser::kInstallerRole) components.push_back(result);
  }
  auto swaps = unpacking.finish(results, send_state);
  if (!swaps) return swaps.error();

  const auto& staging = unpacking.staging();
  auto plan = swaps->planned();
  auto record = stage_components_json(folders.product / kComponentsJsonName, folders.components,
                                      components, plan, staging.components());
  if (!record) return record.error();
  plan.push_back(std::move(*record));
  auto committed = commit_installation({.record = folders.product / kCommitRecordName,
                                        .swaps = std::move(plan),
                                        .app = {.staged = staging.app_fresh(),
                                                .target = app,
                                                .aside = platform::replaced_copy_path(app)},
                                        .scratch = staging.places(),
                                        .keep_scratch = [&unpacking] { unpacking.keep_staging(); }},
                                       {.privileged = context.privileged,
                                        .children = context.children,
                                        .at_point = context.at_commit_point});
  if (!committed) return committed;
  log::info(log::kMain, "installer completed");
  log::info(log::kMain, "write components.json");
  remove_component_archives(components);
  // Completion puts the installer's own component last.
  std::error_code ec;
  if (fs::remove(*results.back().path, ec)) log::debug(log::kMain, "Removed installer file");
  return {};
}

// Once the gate opens, what changes outside the download cache may begin: leftovers of an
// interrupted run go, the component folder is made, and unpacking beside the application may
// start.
Result<void> begin_changes(const AppInfo& info, const Folders& folders, const fs::path& app,
                           Unpacking& unpacking) {
  if (auto made = make_dir_exist(app.parent_path()); !made) return made.error();
  clean_leftovers(folders.product, app.parent_path(), info.name);
  auto components = make_dir_exist(folders.components);
  if (!components) return components.error();
  unpacking.gate_opened();
  return {};
}

// A commit that was cut short is settled first, even when this run goes no further.
Result<void> settle_earlier_commit(const AppInfo& info, const platform::Env& env) {
  auto product = get_appdata_dir(env, info.name);
  std::error_code ec;
  if (!product || !fs::exists(*product / kCommitRecordName, ec)) return {};
  auto lock = platform::FileLock::try_lock(*product / kLockName);
  if (!lock || !*lock) return {};  // its holder settles it
  return settle_interrupted_commit(*product);
}

Error cancelled() {
  return make_error("the installation was cancelled");
}

}  // namespace

Result<fs::path> installed_app_path(const platform::Env& env, std::string_view name) {
  auto applications = platform::applications_dir(env);
  if (!applications) return applications.error();
  return *applications / (std::string(name) + ".app");
}

Result<void> run_install(const AppInfo& info, const SendState& send_state,
                         const InstallContext& context, const runtime::StopToken& stop) {
  RunGate gate;
  gate.open();
  runtime::StopCallback cancel(stop, [&gate] { gate.cancel(); });
  return run_install(info, send_state, context, gate);
}

Result<void> run_install(const AppInfo& info, const SendState& send_state,
                         const InstallContext& context, RunGate& gate) {
  // Every blocking call of the run stops once it is cancelled or a download fails.
  runtime::StopSource run_stop;
  runtime::StopCallback cancel_run(gate.cancelled(),
                                   [run_stop]() mutable { run_stop.request_stop(); });
  send_state({.state = InstallState::parsing});
  if (auto settled = settle_earlier_commit(info, context.env); !settled) return settled;
  auto fallback_url =
      parser::fallback_feed_url(context.config_host, info.business, info.product, info.brand);
  auto client = context.make_client(std::nullopt);
  if (!client) return client.error();
  auto feed = parser::parse_yml(**client, info.feed_url, fallback_url, context.cache,
                                context.feed_limits, run_stop.token());
  if (!feed) {
    log::error(log::kMain, "Failed to parse yml: {}", feed.message());
    return feed.error();
  }
  log::info(log::kMain, "get config finish, version: {}", feed->version);
  if (auto checked = check_digests(*feed); !checked) return checked;
  if (gate.cancelled().stop_requested()) return cancelled();
  send_state({.state = InstallState::downloading, .progress = 0.0, .total_bytes = 0});

  auto folders = prepare_folders(info, context.env);
  if (!folders) return folders.error();
  auto app = installed_app_path(context.env, info.name);
  if (!app) return app.error();
  if (auto distinct = check_distinct_file_names(*feed); !distinct) return distinct;
  if (auto room = check_room(*feed, *folders); !room) return room;

  Unpacking unpacking(*feed, info, *folders, *app, context, run_stop.token());
  auto results = download_all(
      *feed, send_state, *folders, fallback_url, context, gate, run_stop,
      [&unpacking](std::size_t index, const LocalComponent& component) {
        unpacking.downloaded(index, component);
      },
      [&](const runtime::StopToken& downloads_stopped) -> Result<void> {
        unpacking.begin();
        if (!gate.wait(downloads_stopped)) {
          // A failed download explains itself once the downloads are joined.
          return gate.cancelled().stop_requested() ? Result<void>(cancelled()) : Result<void>();
        }
        return begin_changes(info, *folders, *app, unpacking);
      });
  if (!results) return results.error();
  log::info(log::kMain, "Download finished");
  for (const auto& result : *results) {
    if (!result.path) return download::download_failed(*results);
  }
  return install_all(*folders, *app, *results, unpacking, send_state, context);
}

}  // namespace tessel::install
