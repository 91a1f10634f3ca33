// The web views' parts: the app:// scheme serving the embedded page files, the bridge's message
// handler, and the guards that keep each view to what it is for. Main thread. Objective-C++.
#pragma once

#import <WebKit/WebKit.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.h"
#include "shell/page_calls.h"

namespace tessel::shell {
class MacShell;

NSString* ns_string(std::string_view text);
std::string std_string(NSString* text);

// Runs `call` in the view's page world, its values as arguments. `window` names the view in the
// log.
void call_in_view(WKWebView* view, const PageCall& call, std::string_view window);
}  // namespace tessel::shell

// Serves the page files under app://localhost with their MIME types; anything else is not found.
@interface TesselAssetScheme : NSObject <WKURLSchemeHandler>
- (instancetype)initWithAssets:(tessel::shell::AssetTable)assets;
@end

// Hands the bridge's messages, with their reply blocks, to the shell's page window.
@interface TesselBridgeHandler : NSObject <WKScriptMessageHandlerWithReply>
- (instancetype)initWithShell:(tessel::shell::MacShell*)shell;
@end

// The main view shows the page's documents only and reports the end of its web process; the
// tracking view loads anything but saves nothing and opens no windows, and tells its shell when
// each load has been answered or has failed. Neither grants media capture.
@interface TesselViewGuard : NSObject <WKNavigationDelegate, WKUIDelegate>
- (instancetype)initForMainViewOf:(tessel::shell::MacShell*)shell
                     extraOrigins:(const std::vector<std::string>*)extraOrigins;
- (instancetype)initForTrackingViewOf:(tessel::shell::MacShell*)shell;
@end
