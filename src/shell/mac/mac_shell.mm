#include "shell/mac/mac_shell.h"

#include "log/log.h"
#include "shell/bridge_script.h"
#include "shell/mac/mac_menu.h"
#include "shell/mac/mac_web_views.h"
#include "shell/navigation_policy.h"

using namespace tessel::shell;

// The application's and the main window's delegate: hands every report to the page window.
@interface TesselShellDelegate : NSObject <NSApplicationDelegate, NSWindowDelegate>
- (instancetype)initWithShell:(MacShell*)shell;
@end

@implementation TesselShellDelegate {
  MacShell* _shell;
}

- (instancetype)initWithShell:(MacShell*)shell {
  if ((self = [super init])) _shell = shell;
  return self;
}

- (void)applicationDidFinishLaunching:(NSNotification*)notification {
  _shell->on_launched();
}

- (BOOL)windowShouldClose:(NSWindow*)sender {
  return _shell->page().on_close_button() ? YES : NO;
}

- (void)windowWillClose:(NSNotification*)notification {
  _shell->page().on_window_closed();
}

- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  return _shell->page().on_quit_request() == PageWindow::QuitAnswer::now ? NSTerminateNow
                                                                         : NSTerminateCancel;
}

- (void)applicationWillTerminate:(NSNotification*)notification {
  // AppKit would exit() next, running static destructors under threads that still use them.
  _shell->page().exit_now();
}

@end

namespace tessel::shell {

MacShell::MacShell(ShellConfig config) : PageWindowShell(*this, *this), config_(std::move(config)) {
  delegate_ = [[TesselShellDelegate alloc] initWithShell:this];
  NSApp.delegate = delegate_;
  // Cmd+Q and Cmd+W: AppKit delivers them only through the menu bar's items.
  install_menu_bar(config_.title);
}

MacShell::~MacShell() {
  // The timer's block names this shell.
  [tracer_timer_ invalidate];
}

Result<void> MacShell::run() {
  @autoreleasepool {
    create_main_window();
    // The setup step: the tracking view exists before the loop runs.
    create_tracer_view();
    // The installer exists to install, and its first run starts with the process: App Nap must
    // not slow its downloads while the window is hidden or minimised. Idle sleep stays allowed.
    activity_ = [[NSProcessInfo processInfo]
        beginActivityWithOptions:NSActivityUserInitiatedAllowingIdleSystemSleep
                          reason:@"Installing"];
    running_ = true;
    [NSApp run];
    running_ = false;
    [[NSProcessInfo processInfo] endActivity:activity_];
    activity_ = nil;
  }
  return {};
}

void MacShell::create_main_window() {
  WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
  // The page keeps nothing on disk.
  configuration.websiteDataStore = [WKWebsiteDataStore nonPersistentDataStore];
  [configuration setURLSchemeHandler:[[TesselAssetScheme alloc] initWithAssets:config_.assets]
                        forURLScheme:@"app"];
  main_content_ = configuration.userContentController;
  // The bridge goes into the top frame only, and itself checks it is the page's origin.
  [main_content_ addUserScript:[[WKUserScript alloc]
                                     initWithSource:ns_string(bridge_script(page().bridge_token()))
                                      injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                   forMainFrameOnly:YES]];
  [main_content_ addScriptMessageHandlerWithReply:[[TesselBridgeHandler alloc] initWithShell:this]
                                     contentWorld:WKContentWorld.pageWorld
                                             name:ns_string(kMessageHandler)];

  NSRect frame = NSMakeRect(0, 0, config_.width, config_.height);
  main_view_ = [[WKWebView alloc] initWithFrame:frame configuration:configuration];
  main_guard_ = [[TesselViewGuard alloc] initForMainViewOf:this
                                              extraOrigins:&config_.extra_navigable_origins];
  main_view_.navigationDelegate = main_guard_;
  main_view_.UIDelegate = main_guard_;
  // Nothing dropped onto the window reaches the page.
  [main_view_ unregisterDraggedTypes];

  window_ =
      [[NSWindow alloc] initWithContentRect:frame
                                  styleMask:NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                            NSWindowStyleMaskMiniaturizable
                                    backing:NSBackingStoreBuffered
                                      defer:NO];
  window_.releasedWhenClosed = NO;  // ARC owns it
  window_.title = ns_string(config_.title);
  window_.contentView = main_view_;
  // Keys (the page's Escape) go to the page from the start.
  window_.initialFirstResponder = main_view_;
  window_.delegate = delegate_;
  [window_ center];
  NSURL* entry = [NSURL URLWithString:ns_string(std::string(kPageOrigin) + config_.entry_path)];
  [main_view_ loadRequest:[NSURLRequest requestWithURL:entry]];
  [window_ makeKeyAndOrderFront:nil];
}

void MacShell::create_tracer_view() {
  WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
  // Tracking keeps its cookies for the run, in memory: the page's store is not touched, a second
  // installer never shares this one, and nothing is written to disk. No bridge, and the view is
  // never put in a window.
  configuration.websiteDataStore = [WKWebsiteDataStore nonPersistentDataStore];
  [configuration setURLSchemeHandler:[[TesselAssetScheme alloc] initWithAssets:config_.assets]
                        forURLScheme:@"app"];
  tracer_view_ = [[WKWebView alloc] initWithFrame:NSMakeRect(0, 0, config_.width, config_.height)
                                    configuration:configuration];
  tracer_guard_ = [[TesselViewGuard alloc] initForTrackingViewOf:this];
  tracer_view_.navigationDelegate = tracer_guard_;
  tracer_view_.UIDelegate = tracer_guard_;
  NSURL* first = [NSURL URLWithString:ns_string(std::string(kPageOrigin) + config_.tracer_path)];
  [tracer_view_ loadRequest:[NSURLRequest requestWithURL:first]];
}

void MacShell::on_launched() {
  // Started from a terminal, the application is not made active by the system.
  if (@available(macOS 14.0, *)) {
    [NSApp activate];
  } else {
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
    [NSApp activateIgnoringOtherApps:YES];
#pragma clang diagnostic pop
  }
  if (main_view_ == nil) return;
  [window_ makeKeyAndOrderFront:nil];
  [window_ makeFirstResponder:main_view_];
}

void MacShell::load_tracking_address(const std::string& url) {
  NSURL* next = [NSURL URLWithString:ns_string(url)];
  if (next != nil) [tracer_view_ loadRequest:[NSURLRequest requestWithURL:next]];
}

void MacShell::start_tracking_timer(std::chrono::milliseconds delay, std::function<void()> task) {
  stop_tracking_timer();
  MacShell* shell = this;
  tracer_timer_ = [NSTimer timerWithTimeInterval:std::chrono::duration<double>(delay).count()
                                         repeats:NO
                                           block:^(NSTimer*) {
                                             shell->tracer_timer_ = nil;
                                             task();
                                           }];
  // Common modes: the time runs out while a menu or a drag holds the loop too.
  [[NSRunLoop mainRunLoop] addTimer:tracer_timer_ forMode:NSRunLoopCommonModes];
}

void MacShell::stop_tracking_timer() {
  [tracer_timer_ invalidate];
  tracer_timer_ = nil;
}

void MacShell::post(std::function<void()> task) {
  dispatch_async(dispatch_get_main_queue(), ^{
    task();
  });
}

std::string MacShell::page_address() const {
  return main_view_ != nil ? std_string(main_view_.URL.absoluteString) : std::string();
}

void MacShell::call_in_page(const PageCall& call) {
  if (main_view_ != nil) call_in_view(main_view_, call, kMainWindow);
}

void MacShell::reload_page() {
  if (main_view_ != nil) [main_view_ reload];
}

void MacShell::resize_window(int width, int height) {
  // Not resizable by the user, so the window follows its content's requested size.
  if (main_view_ != nil) [window_ setContentSize:NSMakeSize(width, height)];
}

void MacShell::close_window() {
  // close, unlike performClose:, asks no one; the delegate still hears windowWillClose:.
  if (main_view_ != nil) [window_ close];
}

void MacShell::release_page() {
  WKWebView* view = main_view_;
  if (view == nil) return;
  main_view_ = nil;
  // Nothing the page still sends reaches the native side, and nothing new is injected.
  [main_content_ removeAllScriptMessageHandlers];
  [main_content_ removeAllUserScripts];
  main_content_ = nil;
  [view stopLoading];
  view.navigationDelegate = nil;
  view.UIDelegate = nil;
  main_guard_ = nil;
  window_.contentView = [[NSView alloc] initWithFrame:view.frame];
  // The view (and with it its web process) goes once the callback that closed the window has
  // returned: WebKit may be on the stack below it.
  dispatch_async(dispatch_get_main_queue(), ^{
    (void)view;
  });
}

void MacShell::stop_event_loop() {
  if (!running_) return;
  [NSApp stop:nil];
  // stop: takes effect once an event has been handled, so one is posted.
  [NSApp postEvent:[NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                      location:NSZeroPoint
                                 modifierFlags:0
                                     timestamp:0
                                  windowNumber:0
                                       context:nil
                                       subtype:0
                                         data1:0
                                         data2:0]
           atStart:YES];
}

void MacShell::terminate(int) {
  // AppKit asks the delegate (the page window answers "now" once the process is ending), then
  // applicationWillTerminate: ends the process. Outside the loop, the page window ends it.
  if (running_) [NSApp terminate:nil];
}

Result<std::unique_ptr<WindowShell>> create_window_shell(ShellConfig config) {
  if (![NSThread isMainThread]) return make_error("the window shell must start on the main thread");
  [NSApplication sharedApplication];
  // A regular application with a Dock icon, also when started outside its bundle.
  if (![NSApp setActivationPolicy:NSApplicationActivationPolicyRegular]) {
    return make_error("cannot run as a regular application");
  }
  return std::unique_ptr<WindowShell>(new MacShell(std::move(config)));
}

}  // namespace tessel::shell
