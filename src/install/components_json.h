// `componments.json`: the record of the components the last installation placed, left for the
// installed product to read. The installer never reads it back. Any thread.
#pragma once

#include <filesystem>
#include <vector>

#include "install/local_component.h"
#include "util/result.h"

namespace tessel::install {

inline constexpr std::string_view kComponentsJsonName = "componments.json";

// One compact JSON object keyed by role (a later component replaces an earlier one of the same
// role), each value a component's record with `path` set to where it was installed in
// `component_folder`. Replaces the file's whole content at once.
Result<void> write_components_json(const std::filesystem::path& file,
                                   const std::filesystem::path& component_folder,
                                   const std::vector<LocalComponent>& components);

}  // namespace tessel::install
