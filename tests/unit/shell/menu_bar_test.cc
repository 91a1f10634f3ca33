#include "shell/menu_bar.h"

#include <gtest/gtest.h>

#include <map>

namespace tessel::shell {
namespace {

// Every key equivalent of the menu bar, with the command it gives; a key given twice fails.
std::map<std::string, MenuCommand> commands_by_key(const std::vector<Menu>& menus) {
  std::map<std::string, MenuCommand> keys;
  for (const auto& menu : menus) {
    for (const auto& item : menu.items) {
      if (item.key.empty()) continue;
      EXPECT_TRUE(keys.emplace(item.key, item.command).second) << "Cmd+" << item.key << " twice";
    }
  }
  return keys;
}

// Cmd+Q and Cmd+W reach the application only through these items: each must lead into the
// page window's own close paths, never past them.
TEST(MenuBar, TheSystemShortcutsLeadIntoThePageWindowsClosePaths) {
  auto keys = commands_by_key(menu_bar("Demo Installer"));
  const std::pair<std::string, MenuCommand> expected[] = {
      {"q", MenuCommand::quit},
      {"w", MenuCommand::close_window},
      {"m", MenuCommand::minimize_window},
      {"h", MenuCommand::hide_application},
  };
  for (const auto& [key, command] : expected) {
    ASSERT_TRUE(keys.contains(key)) << "Cmd+" << key;
    EXPECT_EQ(keys.at(key), command) << "Cmd+" << key;
  }
  EXPECT_EQ(keys.size(), std::size(expected));
}

TEST(MenuBar, TheApplicationMenuNamesTheApplicationAndTheWindowMenuListsWindows) {
  auto menus = menu_bar("Demo Installer");
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0].items.back().title, "Quit Demo Installer");
  EXPECT_EQ(menus[0].items.back().command, MenuCommand::quit);
  EXPECT_FALSE(menus[0].lists_windows);
  EXPECT_EQ(menus[1].title, "Window");
  EXPECT_TRUE(menus[1].lists_windows);
}

}  // namespace
}  // namespace tessel::shell
