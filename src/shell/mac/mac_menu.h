// The menu bar of the Cocoa shell, built from the shared description (shell/menu_bar.h). Each
// item sends AppKit's standard action, which AppKit routes to the shell's delegate and from
// there to the page window: Quit through applicationShouldTerminate:, Close through
// windowShouldClose:, exactly as the Dock's Quit and the close button. Main thread.
// Objective-C++ with ARC.
#pragma once

#import <Cocoa/Cocoa.h>

#include <string_view>

namespace tessel::shell {

// Installs the menu bar of an application named `app_name` in NSApp.
void install_menu_bar(std::string_view app_name);

}  // namespace tessel::shell
