// What Apple's Foundation and AppKit declare and GNUstep's do not, as far as the installer's
// shell uses it or a protocol it adopts names it; declared from Apple's reference.
#pragma once

// Foundation
typedef NS_ENUM(NSInteger, NSURLSessionAuthChallengeDisposition) {
  NSURLSessionAuthChallengeUseCredential = 0,
  NSURLSessionAuthChallengePerformDefaultHandling = 1,
  NSURLSessionAuthChallengeCancelAuthenticationChallenge = 2,
  NSURLSessionAuthChallengeRejectProtectionSpace = 3,
};

@interface NSHTTPURLResponse (AppleAdditions)
- (NSString*)valueForHTTPHeaderField:(NSString*)field API_AVAILABLE(macos(10.15));
@end

// AppKit
static const NSEventType NSEventTypeApplicationDefined = NSApplicationDefined;

@interface NSApplication (AppleAdditions)
@property(readonly) NSApplicationActivationPolicy activationPolicy;
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (void)activate API_AVAILABLE(macos(14.0));
@end
