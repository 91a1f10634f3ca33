#include "shell/mac/mac_shell.h"

#include <chrono>
#include <thread>

#include "log/log.h"
#include "shell/bridge_reply.h"
#include "shell/bridge_script.h"
#include "shell/mac/mac_web_views.h"
#include "shell/navigation_policy.h"
#include "shell/page_messages.h"

using namespace tessel::shell;

// The application's and the main window's delegate.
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

- (BOOL)windowShouldClose:(NSWindow*)sender {
  return _shell->on_close_button() ? YES : NO;
}

- (void)windowWillClose:(NSNotification*)notification {
  _shell->on_main_window_closed();
}

- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  return _shell->on_terminate_request();
}

- (void)applicationWillTerminate:(NSNotification*)notification {
  _shell->on_terminate();
}

@end

namespace tessel::shell {

MacShell::MacShell(ShellConfig config)
    : config_(std::move(config)), bridge_token_(new_bridge_token()) {
  delegate_ = [[TesselShellDelegate alloc] initWithShell:this];
  NSApp.delegate = delegate_;
}

Result<void> MacShell::run() {
  @autoreleasepool {
    create_main_window();
    // The setup step: the tracking view exists before the loop runs.
    create_tracer_view();
    running_ = true;
    [NSApp run];
    running_ = false;
  }
  return {};
}

void MacShell::create_main_window() {
  WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
  // The page keeps nothing on disk.
  configuration.websiteDataStore = [WKWebsiteDataStore nonPersistentDataStore];
  [configuration setURLSchemeHandler:[[TesselAssetScheme alloc] initWithAssets:config_.assets]
                        forURLScheme:@"app"];
  WKUserContentController* content = configuration.userContentController;
  // The bridge goes into the top frame only, and itself checks it is the page's origin.
  [content
      addUserScript:[[WKUserScript alloc] initWithSource:ns_string(bridge_script(bridge_token_))
                                           injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                        forMainFrameOnly:YES]];
  [content addScriptMessageHandlerWithReply:[[TesselBridgeHandler alloc] initWithShell:this]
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
  window_.delegate = delegate_;
  [window_ center];
  NSURL* entry = [NSURL URLWithString:ns_string(std::string(kPageOrigin) + config_.entry_path)];
  [main_view_ loadRequest:[NSURLRequest requestWithURL:entry]];
  [window_ makeKeyAndOrderFront:nil];
  main_open_ = true;
}

void MacShell::create_tracer_view() {
  WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
  // Tracking needs its cookies kept: the web view's own store for this application, never the
  // page's. No bridge, and the view is never put in a window.
  configuration.websiteDataStore = [WKWebsiteDataStore defaultDataStore];
  [configuration setURLSchemeHandler:[[TesselAssetScheme alloc] initWithAssets:config_.assets]
                        forURLScheme:@"app"];
  tracer_view_ = [[WKWebView alloc] initWithFrame:NSMakeRect(0, 0, config_.width, config_.height)
                                    configuration:configuration];
  tracer_guard_ = [[TesselViewGuard alloc] initForTrackingView];
  tracer_view_.navigationDelegate = tracer_guard_;
  tracer_view_.UIDelegate = tracer_guard_;
  NSURL* first = [NSURL URLWithString:ns_string(std::string(kPageOrigin) + config_.tracer_path)];
  [tracer_view_ loadRequest:[NSURLRequest requestWithURL:first]];
}

void MacShell::on_message(WKScriptMessage* message, void (^reply)(id, NSString*)) {
  // Only the main frame's messages name a document; the block answers exactly once.
  std::string document =
      message.frameInfo.isMainFrame ? std_string(message.webView.URL.absoluteString) : "";
  NSString* body = [message.body isKindOfClass:[NSString class]] ? message.body : @"";
  void (^answer)(id, NSString*) = [reply copy];
  auto settled = std::make_unique<BridgeReply>([this, answer](ReplyText text) {
    dispatch([answer, text = std::move(text)] {
      if (text.is_error) {
        answer(nil, ns_string(text.text));
      } else {
        answer(ns_string(text.text), nil);
      }
    });
  });
  auto action = receive_page_message(std_string(body), document, bridge_token_, state_,
                                     command_handler_, std::move(settled));
  if (!main_open_) return;
  using Kind = MainWindowState::WindowAction::Kind;
  if (action.kind == Kind::resize) {
    // Not resizable by the user, so the window follows its content's requested size.
    [window_ setContentSize:NSMakeSize(action.width, action.height)];
  } else if (action.kind == Kind::close) {
    [window_ close];
  }
}

void MacShell::on_web_content_ended() {
  log::error(log::kMain, "the main window's web process ended");
  if (state_.on_web_process_ended() == MainWindowState::ProcessEnd::reload && main_open_) {
    [main_view_ reload];
  }
}

bool MacShell::on_close_button() {
  if (state_.on_close_button() == MainWindowState::CloseButton::close) return true;
  // The page decides: it may cancel, or answer with a close of its own.
  call_in_page(main_view_, close_request_call(), kMainWindow);
  return false;
}

void MacShell::on_main_window_closed() {
  main_open_ = false;
  // A close through quit_app keeps the loop (and the tracking view) running until exit.
  if (state_.window_close_ends_loop()) stop_event_loop();
}

void MacShell::stop_event_loop() {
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

NSApplicationTerminateReply MacShell::on_terminate_request() {
  if (!state_.window_close_ends_loop() || !main_open_) return NSTerminateNow;
  // Quit from the Dock or the system is the close button: the page may hold the installer
  // open, and a close ends the loop so start-up ends the process as after any close.
  if (on_close_button()) [window_ close];
  return NSTerminateCancel;
}

void MacShell::on_terminate() {
  end_process_now(exit_status_.load());
}

void MacShell::end_process(int status) {
  exit_status_.store(status);
  if ([NSThread isMainThread]) {
    if (running_) [NSApp terminate:nil];
    end_process_now(status);
  }
  // terminate: ends the process on the main thread (see on_terminate); this thread waits.
  dispatch_async(dispatch_get_main_queue(), ^{
    [NSApp terminate:nil];
  });
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void MacShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  dispatch([this, call = event_call(event, payload)] {
    // A page whose web process is gone for good hears nothing.
    if (!main_open_ || !state_.page_available()) return;
    call_in_page(main_view_, call, kMainWindow);
  });
}

void MacShell::load_tracer_url(const std::string& url) {
  // A load from here, not a script in the page: a script sent while the previous phase's page
  // replaces the document can be lost with it, and with it this phase.
  NSURL* next = [NSURL URLWithString:ns_string(url)];
  if (tracer_view_ == nil || next == nil) return;
  [tracer_view_ loadRequest:[NSURLRequest requestWithURL:next]];
}

void MacShell::close_main_window() {
  state_.begin_quit();
  dispatch([this] {
    if (main_open_) [window_ close];
  });
}

void MacShell::dispatch(std::function<void()> task) {
  if ([NSThread isMainThread]) {
    task();
    return;
  }
  dispatch_async(dispatch_get_main_queue(), ^{
    task();
  });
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
