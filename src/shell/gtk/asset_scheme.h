// Serves the embedded page files to the web views under app://localhost/<path> (kPageOrigin).
#pragma once

#include "shell/assets.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace tessel::shell {

// The scheme of the page's origin (kPageOrigin).
inline constexpr const char* kAssetScheme = "app";

// `table` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetTable* table);

}  // namespace tessel::shell
