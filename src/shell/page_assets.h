// The installer page's files, generated into the build from the page's build output.
#pragma once

#include "shell/assets.h"

tessel::shell::AssetTable page_assets();
