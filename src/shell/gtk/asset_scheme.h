// Serves the embedded page files to the web views under app://localhost/<path>.
#pragma once

#include "shell/assets.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace tessel::shell {

inline constexpr const char* kAssetScheme = "app";
inline constexpr const char* kAssetOrigin = "app://localhost";

// `table` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetTable* table);

}  // namespace tessel::shell
