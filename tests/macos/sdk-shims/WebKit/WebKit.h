// WebKit's Objective-C API as the installer's shell uses it (macOS 11 or later): the classes,
// protocols and constants, declared from Apple's WebKit reference for the Linux syntax check
// (tests/macos/check-objc). Protocol methods are listed in full where the shell adopts the
// protocol, so a misspelt delegate method is found. Not the SDK header; nothing links to it.
#pragma once

#import <Cocoa/Cocoa.h>

// Declares a web view and what steers it. A WKWebViewConfiguration carries the user scripts,
// message handlers, data store and URL scheme handlers, and is handed over when the WKWebView is
// made. From then on the view reports to two delegates: navigation decisions and progress go to
// WKNavigationDelegate, dialogs and new windows to WKUIDelegate. Page scripts reach the
// application through the message handlers, and the application reaches the page through the
// JavaScript calls at the end. Many answers travel back through a block, not a return value.
@class WKWebView;
@class WKWebViewConfiguration;
@class WKNavigation;
@class WKNavigationAction;
@class WKNavigationResponse;
@class WKWindowFeatures;
@class WKFrameInfo;
@class WKSecurityOrigin;
@class WKScriptMessage;
@class WKUserContentController;
@class WKContentWorld;
// This class, WKWebpagePreferences, WKOpenPanelParameters and WKDownload are only named here.
// Pointers to them can be passed along, but reading a property of one does not compile unless its
// class is declared.
@class WKPreferences;
@class WKWebpagePreferences;
@class WKOpenPanelParameters;
@class WKDownload;
@protocol WKURLSchemeTask;

// Values count up from 0, so a zeroed variable means Cancel, and Allow is 1. Download needs a
// newer system than the other two.
typedef NS_ENUM(NSInteger, WKNavigationActionPolicy) {
  WKNavigationActionPolicyCancel,
  WKNavigationActionPolicyAllow,
  WKNavigationActionPolicyDownload API_AVAILABLE(macos(11.3)),
};

// A separate type from the action policy although the values run alike: this one is decided once
// the response headers are in, the other before the request goes out.
typedef NS_ENUM(NSInteger, WKNavigationResponsePolicy) {
  WKNavigationResponsePolicyCancel,
  WKNavigationResponsePolicyAllow,
  WKNavigationResponsePolicyDownload API_AVAILABLE(macos(11.3)),
};

// Other is -1 while the rest count from 0, so a zeroed variable reads as a clicked link, and a
// table indexed by this type must handle the negative value first.
typedef NS_ENUM(NSInteger, WKNavigationType) {
  WKNavigationTypeLinkActivated,
  WKNavigationTypeFormSubmitted,
  WKNavigationTypeBackForward,
  WKNavigationTypeReload,
  WKNavigationTypeFormResubmitted,
  WKNavigationTypeOther = -1,
};

// At document start the page's own content is not yet parsed, so a script that must run before the
// page's scripts belongs there; one that looks up elements belongs at the end.
typedef NS_ENUM(NSInteger, WKUserScriptInjectionTime) {
  WKUserScriptInjectionTimeAtDocumentStart,
  WKUserScriptInjectionTimeAtDocumentEnd,
};

// Zero is Prompt, not Deny: a variable left at 0 asks the user and does not refuse.
typedef NS_ENUM(NSInteger, WKPermissionDecision) {
  WKPermissionDecisionPrompt,
  WKPermissionDecisionGrant,
  WKPermissionDecisionDeny,
} API_AVAILABLE(macos(12.0));

typedef NS_ENUM(NSInteger, WKMediaCaptureType) {
  WKMediaCaptureTypeCamera,
  WKMediaCaptureTypeMicrophone,
  WKMediaCaptureTypeCameraAndMicrophone,
} API_AVAILABLE(macos(12.0));

// Numbering starts at 1, which makes AskAgain 2 and Handled 3; 0 is no valid answer.
typedef NS_ENUM(NSInteger, WKDialogResult) {
  WKDialogResultShowDefault = 1,
  WKDialogResultAskAgain,
  WKDialogResultHandled,
} API_AVAILABLE(macos(12.0));

@interface WKSecurityOrigin : NSObject
@property(nonatomic, readonly, copy) NSString* protocol;
@property(nonatomic, readonly, copy) NSString* host;
// A page on its protocol's default port gives 0, so an https origin compares against 0 and not
// 443.
@property(nonatomic, readonly) NSInteger port;
@end

@interface WKFrameInfo : NSObject <NSCopying>
@property(nonatomic, readonly, getter=isMainFrame) BOOL mainFrame;
@property(nonatomic, readonly, copy) NSURLRequest* request;
@property(nonatomic, readonly) WKSecurityOrigin* securityOrigin;
// Weak, so it turns nil once the view is gone; take a strong reference before using it more than
// once.
@property(nonatomic, readonly, weak) WKWebView* webView;
@end

@interface WKNavigation : NSObject
@end

@interface WKNavigationAction : NSObject
@property(nonatomic, readonly, copy) WKFrameInfo* sourceFrame;
// Nil when the navigation asks for a new window, as a link with target _blank does. Reading
// mainFrame through nil gives NO, so test for nil separately.
@property(nonatomic, readonly, copy) WKFrameInfo* targetFrame;
@property(nonatomic, readonly) WKNavigationType navigationType;
@property(nonatomic, readonly, copy) NSURLRequest* request;
// Set when the page itself asks for a download, for instance by a link with the download
// attribute. Code that also runs on older systems must guard the read with an availability check.
@property(nonatomic, readonly) BOOL shouldPerformDownload API_AVAILABLE(macos(11.3));
@property(nonatomic, readonly) NSEventModifierFlags modifierFlags;
@property(nonatomic, readonly) NSInteger buttonNumber;
@end

@interface WKNavigationResponse : NSObject
@property(nonatomic, readonly, getter=isForMainFrame) BOOL forMainFrame;
// For http and https this is really an NSHTTPURLResponse; check the class before casting to read
// the status code or a header.
@property(nonatomic, readonly, copy) NSURLResponse* response;
// When this is NO, allowing the response does not show it; the choice left is to cancel or to
// download.
@property(nonatomic, readonly) BOOL canShowMIMEType;
@end

@interface WKWindowFeatures : NSObject
@property(nonatomic, readonly) NSNumber* menuBarVisibility;
@property(nonatomic, readonly) NSNumber* statusBarVisibility;
@property(nonatomic, readonly) NSNumber* toolbarsVisibility;
@property(nonatomic, readonly) NSNumber* allowsResizing;
// These are objects and not plain numbers so that nil can mean the page did not ask: a missing x
// differs from an x of 0.
@property(nonatomic, readonly) NSNumber* x;
@property(nonatomic, readonly) NSNumber* y;
@property(nonatomic, readonly) NSNumber* width;
@property(nonatomic, readonly) NSNumber* height;
@end

API_AVAILABLE(macos(11.0))
@interface WKContentWorld : NSObject
@property(class, nonatomic, readonly) WKContentWorld* pageWorld;
// Scripts here share the document with the page but not its JavaScript variables, so neither side
// can overwrite the other's globals.
@property(class, nonatomic, readonly) WKContentWorld* defaultClientWorld;
+ (WKContentWorld*)worldWithName:(NSString*)name;
// Asking worldWithName twice with the same name gives the same world, which is how a script and a
// handler added separately come to meet. The name is nil for the two built-in worlds.
@property(nonatomic, readonly, copy) NSString* name;
@end

@interface WKScriptMessage : NSObject
@property(nonatomic, readonly, copy) id body;
@property(nonatomic, readonly, weak) WKWebView* webView;
@property(nonatomic, readonly, copy) WKFrameInfo* frameInfo;
// The name the handler was added under, which lets one object serve several names and tell them
// apart.
@property(nonatomic, readonly, copy) NSString* name;
@property(nonatomic, readonly) WKContentWorld* world API_AVAILABLE(macos(11.0));
@end

@protocol WKScriptMessageHandler <NSObject>
@required
- (void)userContentController:(WKUserContentController*)userContentController
      didReceiveScriptMessage:(WKScriptMessage*)message;
@end

API_AVAILABLE(macos(11.0))
@protocol WKScriptMessageHandlerWithReply <NSObject>
@required
- (void)userContentController:(WKUserContentController*)userContentController
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:(void (^)(id reply, NSString* errorMessage))replyHandler;
// The reply handler above settles the promise that the page got from postMessage: a non-nil
// errorMessage rejects it, otherwise reply fulfils it.
@end

@interface WKUserScript : NSObject <NSCopying>
@property(nonatomic, readonly, copy) NSString* source;
@property(nonatomic, readonly) WKUserScriptInjectionTime injectionTime;
// NO also injects the script into subframes, where it runs once for each frame.
@property(nonatomic, readonly, getter=isForMainFrameOnly) BOOL forMainFrameOnly;
- (instancetype)initWithSource:(NSString*)source
                 injectionTime:(WKUserScriptInjectionTime)injectionTime
              forMainFrameOnly:(BOOL)forMainFrameOnly;
- (instancetype)initWithSource:(NSString*)source
                 injectionTime:(WKUserScriptInjectionTime)injectionTime
              forMainFrameOnly:(BOOL)forMainFrameOnly
                inContentWorld:(WKContentWorld*)contentWorld API_AVAILABLE(macos(11.0));
// The initializer without a content world puts the script in the page's own world, where page code
// can see and change what it defines.
@end

@interface WKUserContentController : NSObject <NSSecureCoding>
@property(nonatomic, readonly, copy) NSArray<WKUserScript*>* userScripts;
- (void)addUserScript:(WKUserScript*)userScript;
- (void)removeAllUserScripts;
- (void)addScriptMessageHandler:(id<WKScriptMessageHandler>)scriptMessageHandler
                           name:(NSString*)name;
- (void)addScriptMessageHandler:(id<WKScriptMessageHandler>)scriptMessageHandler
                   contentWorld:(WKContentWorld*)world
                           name:(NSString*)name API_AVAILABLE(macos(11.0));
- (void)addScriptMessageHandlerWithReply:
            (id<WKScriptMessageHandlerWithReply>)scriptMessageHandlerWithReply
                            contentWorld:(WKContentWorld*)contentWorld
                                    name:(NSString*)name API_AVAILABLE(macos(11.0));
- (void)removeScriptMessageHandlerForName:(NSString*)name;
- (void)removeScriptMessageHandlerForName:(NSString*)name
                             contentWorld:(WKContentWorld*)contentWorld API_AVAILABLE(macos(11.0));
- (void)removeAllScriptMessageHandlersFromContentWorld:(WKContentWorld*)contentWorld
    API_AVAILABLE(macos(11.0));
- (void)removeAllScriptMessageHandlers API_AVAILABLE(macos(11.0));
// The controller holds its handlers strongly. A handler that owns the web view therefore forms a
// cycle, which lasts until the handler is removed. Adding a second handler under a name already
// used in the same world raises an exception.
@end

@interface WKWebsiteDataStore : NSObject <NSSecureCoding>
+ (WKWebsiteDataStore*)defaultDataStore;
+ (WKWebsiteDataStore*)nonPersistentDataStore;
// Read-only because the choice is made by the factory method. Each nonPersistentDataStore call
// gives a new store, so views that should share cookies must be given the same object.
@property(nonatomic, readonly, getter=isPersistent) BOOL persistent;
@end

@protocol WKURLSchemeTask <NSObject>
@property(nonatomic, readonly, copy) NSURLRequest* request;
- (void)didReceiveResponse:(NSURLResponse*)response;
- (void)didReceiveData:(NSData*)data;
- (void)didFinish;
- (void)didFailWithError:(NSError*)error;
// The calls have an order: one response, then data in any number of pieces, then either didFinish
// or didFailWithError. WebKit raises an exception for a call out of order or after the end.
@end

@protocol WKURLSchemeHandler <NSObject>
@required
- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)urlSchemeTask;
- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)urlSchemeTask;
// After stopURLSchemeTask the task must not be called again, so a handler that works in the
// background has to record the stop and check it before each call.
@end

@interface WKWebViewConfiguration : NSObject <NSCopying, NSSecureCoding>
@property(nonatomic, strong) WKUserContentController* userContentController;
@property(nonatomic, strong) WKWebsiteDataStore* websiteDataStore;
@property(nonatomic, strong) WKPreferences* preferences;
@property(nonatomic, strong) WKWebpagePreferences* defaultWebpagePreferences;
// Is appended to the standard user agent, while customUserAgent on the view replaces the whole
// string.
@property(nonatomic, copy) NSString* applicationNameForUserAgent;
@property(nonatomic) BOOL limitsNavigationsToAppBoundDomains API_AVAILABLE(macos(11.0));
- (void)setURLSchemeHandler:(id<WKURLSchemeHandler>)urlSchemeHandler
               forURLScheme:(NSString*)urlScheme;
- (id<WKURLSchemeHandler>)urlSchemeHandlerForURLScheme:(NSString*)urlScheme;
// Scheme handlers must be set before the view is created. Registering a scheme that WebKit handles
// itself, such as https, raises an exception.
@end

@protocol WKNavigationDelegate <NSObject>
@optional
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)navigationAction
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler;
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)navigationAction
                        preferences:(WKWebpagePreferences*)preferences
                    decisionHandler:
                        (void (^)(WKNavigationActionPolicy, WKWebpagePreferences*))decisionHandler;
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)navigationResponse
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler;
- (void)webView:(WKWebView*)webView didStartProvisionalNavigation:(WKNavigation*)navigation;
- (void)webView:(WKWebView*)webView
    didReceiveServerRedirectForProvisionalNavigation:(WKNavigation*)navigation;
- (void)webView:(WKWebView*)webView
    didFailProvisionalNavigation:(WKNavigation*)navigation
                       withError:(NSError*)error;
- (void)webView:(WKWebView*)webView didCommitNavigation:(WKNavigation*)navigation;
- (void)webView:(WKWebView*)webView didFinishNavigation:(WKNavigation*)navigation;
- (void)webView:(WKWebView*)webView
    didFailNavigation:(WKNavigation*)navigation
            withError:(NSError*)error;
- (void)webView:(WKWebView*)webView
    didReceiveAuthenticationChallenge:(NSURLAuthenticationChallenge*)challenge
                    completionHandler:(void (^)(NSURLSessionAuthChallengeDisposition,
                                                NSURLCredential*))completionHandler;
- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView;
- (void)webView:(WKWebView*)webView
     authenticationChallenge:(NSURLAuthenticationChallenge*)challenge
    shouldAllowDeprecatedTLS:(void (^)(BOOL))decisionHandler API_AVAILABLE(macos(11.0));
- (void)webView:(WKWebView*)webView
     navigationAction:(WKNavigationAction*)navigationAction
    didBecomeDownload:(WKDownload*)download API_AVAILABLE(macos(11.3));
- (void)webView:(WKWebView*)webView
    navigationResponse:(WKNavigationResponse*)navigationResponse
     didBecomeDownload:(WKDownload*)download API_AVAILABLE(macos(11.3));
// Each decision or completion block must be called exactly once on every path, even after an
// error; dropping it or calling it twice raises an exception. The call may come later, so copying
// the block and asking the user first is fine. If both forms of the action policy method exist,
// the one with preferences is used.
@end

@protocol WKUIDelegate <NSObject>
@optional
- (WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)navigationAction
                    windowFeatures:(WKWindowFeatures*)windowFeatures;
- (void)webViewDidClose:(WKWebView*)webView;
- (void)webView:(WKWebView*)webView
    runJavaScriptAlertPanelWithMessage:(NSString*)message
                      initiatedByFrame:(WKFrameInfo*)frame
                     completionHandler:(void (^)(void))completionHandler;
- (void)webView:(WKWebView*)webView
    runJavaScriptConfirmPanelWithMessage:(NSString*)message
                        initiatedByFrame:(WKFrameInfo*)frame
                       completionHandler:(void (^)(BOOL result))completionHandler;
- (void)webView:(WKWebView*)webView
    runJavaScriptTextInputPanelWithPrompt:(NSString*)prompt
                              defaultText:(NSString*)defaultText
                         initiatedByFrame:(WKFrameInfo*)frame
                        completionHandler:(void (^)(NSString* result))completionHandler;
- (void)webView:(WKWebView*)webView
    runOpenPanelWithParameters:(WKOpenPanelParameters*)parameters
              initiatedByFrame:(WKFrameInfo*)frame
             completionHandler:(void (^)(NSArray<NSURL*>* URLs))completionHandler;
- (void)webView:(WKWebView*)webView
    requestMediaCapturePermissionForOrigin:(WKSecurityOrigin*)origin
                          initiatedByFrame:(WKFrameInfo*)frame
                                      type:(WKMediaCaptureType)type
                           decisionHandler:(void (^)(WKPermissionDecision decision))decisionHandler
    API_AVAILABLE(macos(12.0));
// A view returned for a new window must be built with the configuration passed in, or WebKit
// raises an exception; nil opens none. The panel blocks must be called even when the user cancels:
// nil stands for a cancelled text prompt or file choice, NO for a declined confirmation.
@end

@interface WKWebView : NSView
- (instancetype)initWithFrame:(NSRect)frame configuration:(WKWebViewConfiguration*)configuration;
// Gives a copy, so setting a property on it does not alter the running view. Objects it refers to,
// such as the user content controller, are shared, and scripts added there still take effect for
// later loads.
@property(nonatomic, readonly, copy) WKWebViewConfiguration* configuration;
// Both delegates are weak: someone else must keep them alive, or the callbacks silently stop.
@property(nonatomic, weak) id<WKNavigationDelegate> navigationDelegate;
@property(nonatomic, weak) id<WKUIDelegate> UIDelegate;
@property(nonatomic, readonly, copy) NSString* title;
@property(nonatomic, readonly, copy) NSURL* URL;
@property(nonatomic, readonly, getter=isLoading) BOOL loading;
// Runs from 0.0 to 1.0.
@property(nonatomic, readonly) double estimatedProgress;
@property(nonatomic, copy) NSString* customUserAgent;
- (WKNavigation*)loadRequest:(NSURLRequest*)request;
- (WKNavigation*)loadHTMLString:(NSString*)string baseURL:(NSURL*)baseURL;
- (WKNavigation*)reload;
- (WKNavigation*)reloadFromOrigin;
- (void)stopLoading;
- (void)evaluateJavaScript:(NSString*)javaScriptString
         completionHandler:(void (^)(id result, NSError* error))completionHandler;
- (void)evaluateJavaScript:(NSString*)javaScriptString
                   inFrame:(WKFrameInfo*)frame
            inContentWorld:(WKContentWorld*)contentWorld
         completionHandler:(void (^)(id result, NSError* error))completionHandler
    API_AVAILABLE(macos(11.0));
- (void)callAsyncJavaScript:(NSString*)functionBody
                  arguments:(NSDictionary<NSString*, id>*)arguments
                    inFrame:(WKFrameInfo*)frame
             inContentWorld:(WKContentWorld*)contentWorld
          completionHandler:(void (^)(id result, NSError* error))completionHandler
    API_AVAILABLE(macos(11.0));
// evaluateJavaScript gives the value of the last expression, whereas callAsyncJavaScript takes a
// function body: it needs an explicit return, sees the argument keys as variables, and waits for a
// returned promise. A nil frame means the main frame.
@end
