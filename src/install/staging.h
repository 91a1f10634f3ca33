// Staging: where one run unpacks before anything installed is touched, each place on the file
// system of what it will replace: a folder for the components, and two names for the installer
// archive, in the download cache where it shares the application's file system (so unpacking may
// begin before anything outside the cache may change) or else beside the application. Every name
// carries a token of the run, so a 7-Zip still running for a killed installer never writes into
// the next run's folders. Whatever is left when the Staging goes is removed then, best effort;
// what a killed run left is removed by remove_staging_leftovers and clean_leftovers at the start
// of the next. One thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::install {

class Staging {
 public:
  // The components' folder in `components_in`, the application's names in `app_in`; without
  // `app_in`, only the components' folder is named.
  explicit Staging(const std::filesystem::path& components_in,
                   const std::filesystem::path& app_in = {}, std::string_view name = {});
  ~Staging();
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // A folder for the components' archives, one subfolder each; not created here.
  const std::filesystem::path& components() const { return components_; }
  // Where 7-Zip unpacks the installer archive; not created here.
  const std::filesystem::path& app_unpacked() const { return app_unpacked_; }
  // The unpacked application, moved out beside the installed one so that the two can be
  // exchanged by a rename.
  const std::filesystem::path& app_fresh() const { return app_fresh_; }
  // Every place named, for a record of what to remove.
  std::vector<std::filesystem::path> places() const;
  // Leaves the places for the next start to settle: a commit that could not be undone needs them.
  void keep() { kept_ = true; }

 private:
  std::filesystem::path components_;
  std::filesystem::path app_unpacked_;
  std::filesystem::path app_fresh_;
  bool kept_ = false;
};

// Removes the staging entries an interrupted run of the product `name` left in `folder`.
void remove_staging_leftovers(const std::filesystem::path& folder, std::string_view name);

// Removes what an interrupted run left beside the installation: staging entries in the product
// data folder and the applications folder, and a replaced copy of the application (put back
// first when the application itself is missing). Never asks for administrator rights: what
// cannot be removed is logged and left.
void clean_leftovers(const std::filesystem::path& product,
                     const std::filesystem::path& applications, std::string_view name);

}  // namespace tessel::install
