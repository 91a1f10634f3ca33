// The menu bar of a window shell that has one (macOS): its menus, items and key equivalents,
// and what each item asks of the application. The items lead into the page window's own paths:
// Quit is the system's quit request (PageWindow::on_quit_request, which asks the page as the
// close button does), Close is the close button (PageWindow::on_close_button), so Cmd+Q and
// Cmd+W can never close past the page. AppKit delivers those keys only through menu items.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessel::shell {

enum class MenuCommand {
  separator,
  hide_application,  // hides every window of the application
  quit,              // the system's quit request
  minimize_window,   // minimises the main window
  close_window,      // the main window's close button
};

struct MenuItem {
  std::string title;
  MenuCommand command;
  // Typed with the Command key; empty for none.
  std::string key;
};

struct Menu {
  std::string title;
  // The window menu: the system lists the application's windows in it.
  bool lists_windows = false;
  std::vector<MenuItem> items;
};

// The application menu and the window menu for an application whose name is `app_name`.
std::vector<Menu> menu_bar(std::string_view app_name);

}  // namespace tessel::shell
