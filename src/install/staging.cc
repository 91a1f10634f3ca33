/*
 * Builds the names of one run's staging places and removes such places, both when a run ends and
 * when the next one starts. The constructor only joins folders, prefixes and one random token; the
 * destructor deletes what came to exist under those names unless keep() was called. The two
 * cleaning functions don't know an earlier run's token, so they match by prefix alone. That would
 * match a live run's entries too, so they have to run before anything is unpacked into the same
 * folder.
 */
#include "install/staging.h"

#include <system_error>
#include <vector>

#include "log/log.h"
#include "platform/privileged_command.h"
#include "util/random_token.h"

namespace tessel::install {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kComponentsPrefix = "installer-staging-";

// For the name "Foo" this gives ".Foo.app.unpack-", to which the constructor adds the token. Names
// made here must keep matching what the cleaning functions look for.
std::string unpacked_prefix(std::string_view name) {
  return "." + std::string(name) + ".app.unpack-";
}
std::string fresh_prefix(std::string_view name) {
  return "." + std::string(name) + ".app.new-";
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  // symlink_status doesn't follow links, so a link whose target is gone still counts as an entry.
  // A path whose status can't be read counts as absent.
  return fs::exists(fs::symlink_status(path, ec));
}

void remove_leftover(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) {
    log::warn(log::kMain, "cannot remove {}: {}", path.string(), ec.message());
  } else {
    log::info(log::kMain, "removed {}", path.string());
  }
}

// Entries of `folder` whose names start with one of `prefixes`.
std::vector<fs::path> entries_named(const fs::path& folder,
                                    const std::vector<std::string>& prefixes) {
  std::vector<fs::path> found;
  std::error_code ec;
  // A folder that can't be opened yields an empty list, and an error midway ends the walk with
  // what was found so far. Paths are collected first, so callers delete only after the walk is
  // over.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto file_name = it->path().filename().string();
    for (const auto& prefix : prefixes) {
      if (file_name.starts_with(prefix)) found.push_back(it->path());
    }
  }
  return found;
}

}  // namespace

Staging::Staging(const fs::path& components_in, const fs::path& app_in, std::string_view name) {
  auto token = util::random_token();
  components_ = components_in / (std::string(kComponentsPrefix) + token);
  // The two application paths stay empty here, and places() leaves them out.
  if (app_in.empty()) return;
  app_unpacked_ = app_in / (unpacked_prefix(name) + token);
  app_fresh_ = app_in / (fresh_prefix(name) + token);
}

std::vector<fs::path> Staging::places() const {
  std::vector<fs::path> named;
  for (const auto& path : {components_, app_unpacked_, app_fresh_}) {
    if (!path.empty()) named.push_back(path);
  }
  return named;
}

Staging::~Staging() {
  if (kept_) return;
  for (const auto& path : places()) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) log::warn(log::kMain, "cannot remove {}: {}", path.string(), ec.message());
  }
}

void clean_leftovers(const fs::path& product, const fs::path& applications, std::string_view name) {
  auto app = applications / (std::string(name) + ".app");
  auto replaced = platform::replaced_copy_path(app);
  if (!entry_exists(app) && entry_exists(replaced)) {
    // A run ended between moving the application aside and moving its successor in.
    std::error_code ec;
    fs::rename(replaced, app, ec);
    if (ec) {
      log::warn(log::kMain, "cannot put back {}: {}", app.string(), ec.message());
    } else {
      log::info(log::kMain, "put back {} from an interrupted installation", app.string());
    }
  }
  remove_staging_leftovers(product, name);
  // Only the application's own staging is ever made there: a folder of the user's that merely
  // looks like the components' staging stays.
  for (const auto& path :
       entries_named(applications, {unpacked_prefix(name), fresh_prefix(name)})) {
    remove_leftover(path);
  }
  // The replaced copy goes only while the application itself exists. If the rename above failed,
  // the copy is the last one left and stays for a later start.
  if (entry_exists(app) && entry_exists(replaced)) remove_leftover(replaced);
}

void remove_staging_leftovers(const fs::path& folder, std::string_view name) {
  for (const auto& path : entries_named(
           folder, {std::string(kComponentsPrefix), unpacked_prefix(name), fresh_prefix(name)})) {
    remove_leftover(path);
  }
}

}  // namespace tessel::install
