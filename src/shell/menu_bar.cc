#include "shell/menu_bar.h"

namespace tessel::shell {

std::vector<Menu> menu_bar(std::string_view app_name) {
  std::string name(app_name);
  return {
      // The system shows the application's name as the first menu's title, whatever it says.
      {.title = name,
       .items = {{.title = "Hide " + name, .command = MenuCommand::hide_application, .key = "h"},
                 {.title = "", .command = MenuCommand::separator},
                 {.title = "Quit " + name, .command = MenuCommand::quit, .key = "q"}}},
      {.title = "Window",
       .lists_windows = true,
       .items = {{.title = "Minimize", .command = MenuCommand::minimize_window, .key = "m"},
                 {.title = "Close", .command = MenuCommand::close_window, .key = "w"}}},
  };
}

}  // namespace tessel::shell
