#include "shell/mac/mac_menu.h"

#include "shell/mac/mac_web_views.h"
#include "shell/menu_bar.h"

namespace tessel::shell {
namespace {

// The action of each command. A nil target sends it along the responder chain, to the key
// window; the application's commands go to NSApp.
struct Action {
  SEL selector;
  bool to_application;
};

Action action_of(MenuCommand command) {
  switch (command) {
    case MenuCommand::hide_application:
      return {
        @selector(hide:), true
      };
    case MenuCommand::quit:
      return {
        @selector(terminate:), true
      };
    case MenuCommand::minimize_window:
      return {
        @selector(performMiniaturize:), false
      };
    case MenuCommand::close_window:
      return {
        @selector(performClose:), false
      };
    case MenuCommand::separator:
      break;
  }
  return {nullptr, false};
}

void add_item(NSMenu* menu, const MenuItem& item) {
  if (item.command == MenuCommand::separator) {
    [menu addItem:[NSMenuItem separatorItem]];
    return;
  }
  Action action = action_of(item.command);
  NSMenuItem* made = [[NSMenuItem alloc] initWithTitle:ns_string(item.title)
                                                action:action.selector
                                         keyEquivalent:ns_string(item.key)];
  if (action.to_application) made.target = NSApp;
  [menu addItem:made];
}

}  // namespace

void install_menu_bar(std::string_view app_name) {
  NSMenu* bar = [[NSMenu alloc] initWithTitle:@""];
  for (const Menu& menu : menu_bar(app_name)) {
    NSMenu* submenu = [[NSMenu alloc] initWithTitle:ns_string(menu.title)];
    for (const MenuItem& item : menu.items) add_item(submenu, item);
    NSMenuItem* holder = [[NSMenuItem alloc] initWithTitle:ns_string(menu.title)
                                                    action:nullptr
                                             keyEquivalent:@""];
    holder.submenu = submenu;
    [bar addItem:holder];
    if (menu.lists_windows) NSApp.windowsMenu = submenu;
  }
  NSApp.mainMenu = bar;
}

}  // namespace tessel::shell
