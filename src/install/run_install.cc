/*
 * Takes an installation from its feed to the commit. Once the feed is checked and the product's
 * folders are locked, downloads and unpacking go on while the calling thread waits at the gate;
 * after the downloads are joined, commit_all swaps the results into place. Two stops are at work:
 * the gate's, requested by a cancel, and run_stop, which follows the gate and is also shared with
 * the downloads. Failures come back as results, and the order of the checks at the end decides
 * which error the caller sees.
 */
#include "install/run_install.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "install/app_data.h"
#include "install/commit.h"
#include "install/commit_record.h"
#include "install/component_downloads.h"
#include "install/component_staging.h"
#include "install/free_space.h"
#include "install/preflight.h"
#include "install/product_folders.h"
#include "install/records.h"
#include "install/release_version.h"
#include "install/staging.h"
#include "install/unpacking.h"
#include "log/log.h"
#include "net/http_client.h"
#include "parser/feed_fetch.h"
#include "parser/feed_url.h"
#include "platform/folders.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;
using download::LocalComponent;

Error cancelled() {
  return make_error("the installation was cancelled");
}

// An older release installs as any other does; whoever runs the installer hears of it.
void warn_of_downgrade(const std::string& feed_version, const fs::path& app,
                       const InstallContext& context) {
  auto installed = installed_version(app);
  // Without an installed application, or when it names no version, there is nothing to compare
  // with.
  if (!installed || !is_older_version(feed_version, *installed)) return;
  auto warning = fmt::format("the feed's version {} is older than the installed {}; installing it",
                             feed_version, *installed);
  log::warn(log::kMain, "{}", warning);
  if (context.tell_user) context.tell_user(warning);
}

Result<parser::Config> fetch_feed(const AppInfo& info, const InstallContext& context,
                                  const std::string& fallback_url, const runtime::StopToken& stop) {
  auto client = context.make_client(std::nullopt);
  if (!client) return client.error();
  auto feed = parser::parse_yml(**client, info.feed_url, fallback_url, context.cache,
                                context.feed_limits, stop);
  if (!feed) {
    log::error(log::kMain, "Failed to parse yml: {}", feed.message());
    return feed.error();
  }
  log::info(log::kMain, "get config finish, version: {}", feed->version);
  // A feed refused here ends the run before the product's folders are prepared.
  if (auto checked = check_digests(*feed); !checked) {
    log::error(log::kMain, "{}", checked.message());
    return checked.error();
  }
  return feed;
}

// What is checked once the product's folders are held, before anything is downloaded.
Result<void> check_before_download(const parser::Config& feed, const ProductFolders& folders) {
  // Shared names are refused first, because download_room would otherwise subtract the same cached
  // file once for each component that uses it.
  if (auto distinct = check_distinct_file_names(feed); !distinct) return distinct;
  return check_free_space({download_room(feed, folders.cache, cached_sizes(feed, folders.cache))});
}

// Once the gate opens, what changes outside the download cache may begin: leftovers of an
// interrupted run go, the component folder is made, and unpacking beside the application may
// start. The gate not opening because the downloads stopped is no failure of its own: a failed
// download explains itself once the downloads are joined.
Result<void> begin_changes(const AppInfo& info, const ProductFolders& folders, const fs::path& app,
                           RunGate& gate, const runtime::StopToken& downloads_stopped,
                           Unpacking& unpacking) {
  if (!gate.wait(downloads_stopped)) {
    // When only the downloads stopped, this returns success although nothing was created and
    // gate_opened was not called; run_install then takes the real error from the join.
    return gate.cancelled().stop_requested() ? Result<void>(cancelled()) : Result<void>();
  }
  if (auto made = make_dir_exist(app.parent_path()); !made) return made.error();
  clean_leftovers(folders.product, app.parent_path(), info.name);
  auto components = make_dir_exist(folders.components);
  if (!components) return components.error();
  // Told last, so that unpacking beside the application starts with both folders made and the
  // clean-up of leftovers over.
  unpacking.gate_opened();
  return {};
}

// Swaps everything unpacked into place, with the records of what was installed: a failure at
// any point leaves the earlier installation as it was.
Result<void> commit_all(const ProductFolders& folders, const fs::path& app,
                        const std::vector<LocalComponent>& results, Unpacking& unpacking,
                        const SendState& send_state, const InstallContext& context) {
  std::vector<LocalComponent> components;
  for (const auto& result : results) {
    // The installer's component gets no entry in the component record, but unpacking.finish below
    // still receives the full list.
    if (result.role != parser::kInstallerRole) components.push_back(result);
  }
  auto plan = unpacking.finish(results, send_state);
  if (!plan) return plan.error();

  const auto& staging = unpacking.staging();
  // Needs the finished plan, which tells what each entry will be after the swaps. The record's own
  // swap is appended afterwards, so it is committed along with them.
  auto record = stage_components_json(folders.product / kComponentsJsonName, folders.components,
                                      components, *plan, staging.components());
  if (!record) return record.error();
  plan->push_back(std::move(*record));
  // The application's swap is passed apart from the others, with an aside path from
  // replaced_copy_path. The plan is moved from here, so nothing below may use it.
  auto committed = commit_installation({.record = folders.product / kCommitRecordName,
                                        .swaps = std::move(*plan),
                                        .app = {.staged = staging.app_fresh(),
                                                .target = app,
                                                .aside = platform::replaced_copy_path(app)},
                                        .scratch = staging.places(),
                                        .keep_scratch = [&unpacking] { unpacking.keep_staging(); }},
                                       {.privileged = context.privileged,
                                        .children = context.children,
                                        .moves = context.moves,
                                        .at_point = context.at_commit_point});
  if (!committed) return committed;
  log::info(log::kMain, "installer completed");
  log::info(log::kMain, "write components.json");
  // A failed commit has already returned, so the downloaded archives are removed only after a
  // success.
  remove_component_archives(components);
  // Completion puts the installer's own component last.
  std::error_code ec;
  // The path is set, since run_install ends before commit_all when a result has none. Failing to
  // remove the file does not fail an installation that is already in place.
  if (fs::remove(*results.back().path, ec)) log::debug(log::kMain, "Removed installer file");
  return {};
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
  // Opened at once, so this form does not hold the changes back; the gate then serves only to
  // carry `stop` into the run.
  gate.open();
  // Declared after the gate, and so destroyed before it, because the callback refers to the gate.
  runtime::StopCallback cancel(stop, [&gate] { gate.cancel(); });
  return run_install(info, send_state, context, gate);
}

Result<void> run_install(const AppInfo& info, const SendState& send_state,
                         const InstallContext& context, RunGate& gate) {
  // Every blocking call of the run stops once it is cancelled or a download fails.
  runtime::StopSource run_stop;
  // The link runs one way: a cancel stops the run, but stopping the run does not mark the gate
  // cancelled, so begin_changes can tell a cancel from a failed download.
  runtime::StopCallback cancel_run(gate.cancelled(),
                                   [run_stop]() mutable { run_stop.request_stop(); });
  send_state({.state = InstallState::parsing});
  const auto with_rights = swap_with_rights(context.privileged, context.children);
  if (auto settled = settle_earlier_commit(info, context.env, with_rights); !settled) {
    return settled;
  }
  auto fallback_url =
      parser::fallback_feed_url(context.config_host, info.business, info.product, info.brand);
  auto feed = fetch_feed(info, context, fallback_url, run_stop.token());
  if (!feed) return feed.error();
  // The fetch may succeed just as the cancel arrives; this test ends the run before any folder is
  // prepared.
  if (gate.cancelled().stop_requested()) return cancelled();
  send_state({.state = InstallState::downloading, .progress = 0.0, .total_bytes = 0});

  auto folders = prepare_product_folders(info, context.env, with_rights);
  if (!folders) return folders.error();
  auto app = installed_app_path(context.env, info.name);
  if (!app) return app.error();
  // Read after the folders are prepared, since settling an earlier commit can change which
  // application is installed.
  warn_of_downgrade(feed->version, *app, context);
  if (auto checked = check_before_download(*feed, *folders); !checked) return checked;

  // Declared before the downloads, and so destroyed after them, because the callback given to them
  // refers to it.
  Unpacking unpacking(*feed, info, *folders, *app, context.seven_zip, context.before_thread_start,
                      run_stop.token());
  ComponentDownloads downloads(run_stop, gate.cancelled(), context);
  downloads.start(*feed, folders->cache, fallback_url, send_state,
                  [&unpacking](std::size_t index, const LocalComponent& component) {
                    unpacking.downloaded(index, component);
                  });
  unpacking.begin();
  auto changes = begin_changes(info, *folders, *app, gate, downloads.stop_token(), unpacking);
  // Passes a failure on this side to the downloads, so that the join does not wait for archives
  // that will not be used.
  if (!changes) downloads.stop(changes.message());
  auto results = downloads.join();
  // The downloads' error is looked at before `changes`, which holds a success when the gate stayed
  // shut only because they stopped.
  if (!results) return results.error();
  if (!changes) return changes;
  log::info(log::kMain, "Download finished");
  for (const auto& result : *results) {
    // A join without an error can still hold a component without a path, which fails the run here;
    // commit_all relies on the paths being set.
    if (!result.path) return download::download_failed(*results);
  }
  return commit_all(*folders, *app, *results, unpacking, send_state, context);
}

}  // namespace tessel::install
