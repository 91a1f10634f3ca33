#include "shell/mac/mac_web_views.h"

#include "log/log.h"
#include "shell/bridge_reply.h"
#include "shell/mac/mac_shell.h"
#include "shell/navigation_policy.h"
#include "shell/refusal_log.h"

namespace tessel::shell {

NSString* ns_string(std::string_view text) {
  NSString* string = [[NSString alloc] initWithBytes:text.data()
                                              length:text.size()
                                            encoding:NSUTF8StringEncoding];
  return string != nil ? string : @"";
}

std::string std_string(NSString* text) {
  const char* utf8 = text != nil ? text.UTF8String : nullptr;
  return utf8 != nullptr ? utf8 : "";
}

void call_in_view(WKWebView* view, const PageCall& call, std::string_view window) {
  NSMutableDictionary<NSString*, id>* arguments = [NSMutableDictionary dictionary];
  for (const auto& [name, value] : call.args) arguments[ns_string(name)] = ns_string(value);
  std::string label(window);
  [view callAsyncJavaScript:ns_string(call.body)
                  arguments:arguments
                    inFrame:nil
             inContentWorld:WKContentWorld.pageWorld
          completionHandler:^(id, NSError* error) {
            if (error != nil) {
              log::warn(log::kMain, "script error in {}: {}", label,
                        std_string(error.localizedDescription));
            }
          }];
}

}  // namespace tessel::shell

using namespace tessel::shell;

@implementation TesselAssetScheme {
  AssetTable _assets;
}

- (instancetype)initWithAssets:(AssetTable)assets {
  if ((self = [super init])) _assets = assets;
  return self;
}

- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)task {
  NSURL* url = task.request.URL;
  auto asset = find_page_asset(_assets, std_string(url.absoluteString));
  if (!asset) {
    [task didFailWithError:[NSError errorWithDomain:NSURLErrorDomain
                                               code:NSURLErrorFileDoesNotExist
                                           userInfo:nil]];
    return;
  }
  // Page text is UTF-8 whatever its type; the MIME types are the embedded table's own.
  std::string_view type = asset->mime_type;
  bool text = type.starts_with("text/") || type == "application/json";
  [task didReceiveResponse:[[NSURLResponse alloc]
                                         initWithURL:url
                                            MIMEType:ns_string(type)
                               expectedContentLength:static_cast<NSInteger>(asset->bytes.size())
                                    textEncodingName:text ? @"utf-8" : nil]];
  // The bytes are static, so the data neither copies nor frees them.
  [task didReceiveData:[NSData dataWithBytesNoCopy:const_cast<char*>(asset->bytes.data())
                                            length:asset->bytes.size()
                                      freeWhenDone:NO]];
  [task didFinish];
}

- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)task {
  // Every task is finished inside startURLSchemeTask, so there is nothing left to stop.
}

@end

@implementation TesselBridgeHandler {
  MacShell* _shell;
}

- (instancetype)initWithShell:(MacShell*)shell {
  if ((self = [super init])) _shell = shell;
  return self;
}

- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:(void (^)(id, NSString*))replyHandler {
  NSString* body = [message.body isKindOfClass:[NSString class]] ? message.body : @"";
  // The block is called exactly once, on the main thread, whichever thread settles the reply.
  void (^answer)(id, NSString*) = [replyHandler copy];
  MacShell* shell = _shell;
  auto reply = std::make_unique<BridgeReply>([shell, answer](ReplyText text) {
    shell->dispatch([answer, text = std::move(text)] {
      if (text.is_error) {
        answer(nil, ns_string(text.text));
      } else {
        answer(ns_string(text.text), nil);
      }
    });
  });
  // Only the main frame's messages name the page's document.
  _shell->page().on_message(std_string(body), message.frameInfo.isMainFrame == YES,
                            std::move(reply));
}

@end

@implementation TesselViewGuard {
  MacShell* _shell;    // null for the tracking view
  MacShell* _tracker;  // null for the main view
  const std::vector<std::string>* _extraOrigins;
}

- (instancetype)initForMainViewOf:(MacShell*)shell
                     extraOrigins:(const std::vector<std::string>*)extraOrigins {
  if ((self = [super init])) {
    _shell = shell;
    _extraOrigins = extraOrigins;
  }
  return self;
}

- (instancetype)initForTrackingViewOf:(MacShell*)shell {
  if ((self = [self initForMainViewOf:nullptr extraOrigins:nullptr])) _tracker = shell;
  return self;
}

// Committed: the tracking server has answered.
- (void)webView:(WKWebView*)webView didCommitNavigation:(WKNavigation*)navigation {
  if (_tracker != nullptr) _tracker->tracking().load_done();
}

// A load cancelled by the next one says so too; only other failures end the current one. A
// failure after the commit ends nothing: the commit did.
- (void)webView:(WKWebView*)webView
    didFailProvisionalNavigation:(WKNavigation*)navigation
                       withError:(NSError*)error {
  if (_tracker == nullptr) return;
  if ([error.domain isEqualToString:NSURLErrorDomain] && error.code == NSURLErrorCancelled) return;
  _tracker->tracking().load_done();
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
  std::string url = std_string(action.request.URL.absoluteString);
  bool new_window = action.targetFrame == nil;
  bool refused = new_window;
  if (_shell != nullptr) {
    refused =
        decide_navigation(url, new_window ? NavigationTarget::new_window : NavigationTarget::frame,
                          *_extraOrigins) == NavigationDecision::refuse;
  }
  if (refused) {
    log_refusal(new_window ? "new window for" : "navigation to", url);
    decisionHandler(WKNavigationActionPolicyCancel);
    return;
  }
  decisionHandler(WKNavigationActionPolicyAllow);
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)response
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler {
  NSString* disposition = nil;
  if ([response.response isKindOfClass:[NSHTTPURLResponse class]]) {
    disposition =
        [(NSHTTPURLResponse*)response.response valueForHTTPHeaderField:@"Content-Disposition"];
  }
  if (is_download(response.canShowMIMEType, std_string(disposition))) {
    log_refusal("download of", std_string(response.response.URL.absoluteString));
    decisionHandler(WKNavigationResponsePolicyCancel);
    return;
  }
  decisionHandler(WKNavigationResponsePolicyAllow);
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
  // WebKit gives no cause.
  if (_shell != nullptr) _shell->page().on_web_process_ended("");
}

- (WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)action
                    windowFeatures:(WKWindowFeatures*)windowFeatures {
  log_refusal("new window for", std_string(action.request.URL.absoluteString));
  return nil;
}

- (void)webView:(WKWebView*)webView
    requestMediaCapturePermissionForOrigin:(WKSecurityOrigin*)origin
                          initiatedByFrame:(WKFrameInfo*)frame
                                      type:(WKMediaCaptureType)type
                           decisionHandler:(void (^)(WKPermissionDecision))decisionHandler
    API_AVAILABLE(macos(12.0)) {
  decisionHandler(WKPermissionDecisionDeny);
}

@end
