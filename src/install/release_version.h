// Release versions: which is a version, which of two is the newer, and the version of the
// installed application. Pure apart from reading the bundle's Info.plist; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::install {

// Digits and dots ("2.10.1"), optionally followed by a pre-release suffix ("2.1.0-beta.2").
bool is_release_version(std::string_view version);

// Negative, zero or positive as `a` is older than, the same as or newer than `b`: numbers compared
// part by part ("2.10" after "2.9", "2.0" the same as "2"), a pre-release before its release.
// Texts that are not versions compare as text.
int compare_versions(std::string_view a, std::string_view b);

// Whether `version` comes before `other`, as compare_versions orders them.
bool is_older_version(std::string_view version, std::string_view other);

// CFBundleShortVersionString of the application at `bundle`, else its CFBundleVersion; absent
// when there is no application or it names no version.
std::optional<std::string> installed_version(const std::filesystem::path& bundle);

}  // namespace tessel::install
