// Placement of the auxiliary components: each archive is unpacked into the per-user component
// folder, replacing what an earlier installation left there, with an "Installing" event before
// each. Runs on the install pipeline's thread; components go one after another and each 7-Zip
// run blocks until it ends.
#pragma once

#include <filesystem>
#include <vector>

#include "download/local_component.h"
#include "install/extract.h"
#include "install/progress_events.h"
#include "util/result.h"

namespace tessel::install {

// `components` are downloaded ones (each with a path), the installer's own archive left out.
// Stops at the first failure; components before it stay placed. Each archive is deleted once
// extracted.
Result<void> install_components(const std::vector<download::LocalComponent>& components,
                                const std::filesystem::path& component_folder,
                                const SendState& send_state, const SevenZip& seven_zip);

}  // namespace tessel::install
