// Which of two releases is the newer, by their version texts, and the version of the installed
// application. Pure apart from reading the bundle's Info.plist; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::install {

// Whether `version` comes before `other`: dot-separated parts compared in turn, numbers as
// numbers ("2.10" after "2.9"), other parts as text; a missing part counts as 0 ("2.0" = "2").
bool is_older_version(std::string_view version, std::string_view other);

// CFBundleShortVersionString of the application at `bundle`, else its CFBundleVersion; absent
// when there is no application or it names no version.
std::optional<std::string> installed_version(const std::filesystem::path& bundle);

}  // namespace tessel::install
