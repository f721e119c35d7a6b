// The desktop menu's model: where the settings item goes, its labels from
// the interface's catalogues, and relabelling.
#include <gtest/gtest.h>

#include "desktop_menu/desktop_menu.hpp"

namespace {

using namespace zadodad;
using shell::MenuItem;
using shell::MenuItemKind;

shell::Menu menu_with_settings() {
  shell::Menu menu = shell::default_menu("Zadodad");
  EXPECT_EQ(desktop_menu::add_settings_item(menu), std::nullopt);
  return menu;
}

TEST(DesktopMenu, LabelsComeFromTheInterfaceCataloguesWithAnEllipsis) {
  struct Case {
    const char* locale;
    support::Result<std::string, std::string> label;
  };
  const Case cases[] = {
      {"en", std::string("Settings\u2026")},
      {"ko", std::string("\uc124\uc815\u2026")},
      {"ja", std::string("\u8a2d\u5b9a\u2026")},
      {"EN", support::fail(std::string("common.error.unexpected"))},
      {"fr", support::fail(std::string("common.error.unexpected"))},
      {"", support::fail(std::string("common.error.unexpected"))},
      {"en ", support::fail(std::string("common.error.unexpected"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    auto label = desktop_menu::settings_label(c.locale);
    ASSERT_EQ(label.ok(), c.label.ok());
    if (label.ok()) {
      EXPECT_EQ(label.value(), c.label.value());
    } else {
      EXPECT_EQ(label.error(), c.label.error());
    }
  }
  for (const char* broken : {"", "{", "[]", "{}", R"({"nav.settings": 1})", R"({"nav.settings": null})"}) {
    SCOPED_TRACE(broken);
    auto label = desktop_menu::label_from_catalogue(broken);
    ASSERT_FALSE(label.ok());
    EXPECT_EQ(label.error(), "common.error.unexpected");
  }
}

TEST(DesktopMenu, TheSettingsItemIsFirstInTheFirstSubmenu) {
  shell::Menu menu = menu_with_settings();
  ASSERT_GE(menu.entries().size(), 2u);
  std::vector<MenuItem> first = menu.entries()[0].items();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0].kind(), MenuItemKind::plain);
  EXPECT_EQ(first[0].id(), "zadodad-settings");
  EXPECT_EQ(first[0].text(), "Settings\u2026");
  EXPECT_TRUE(first[0].enabled());
  EXPECT_EQ(first[0].accelerator(), (shell::Accelerator{true, false, false, ","}));
  // The rest of the default menu stays behind it, the Edit menu included.
  EXPECT_EQ(first[1].action(), shell::PredefinedAction::close_window);
  EXPECT_EQ(menu.entries()[1].text(), "Edit");
  ASSERT_TRUE(menu.find("zadodad-settings").has_value());
}

TEST(DesktopMenu, RelabellingChangesTheItemOrNothing) {
  std::optional<shell::Menu> menu = menu_with_settings();
  auto text = [&] { return menu->find("zadodad-settings")->text(); };
  EXPECT_TRUE(desktop_menu::relabel(menu, "ko").ok());
  EXPECT_EQ(text(), "\uc124\uc815\u2026");
  for (const char* refused : {"EN", "fr"}) {
    auto result = desktop_menu::relabel(menu, refused);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "common.error.unexpected");
    EXPECT_EQ(text(), "\uc124\uc815\u2026");
  }
  EXPECT_TRUE(desktop_menu::relabel(menu, "ja").ok());
  EXPECT_EQ(text(), "\u8a2d\u5b9a\u2026");
  // No menu at all: success, as long as the language has a label.
  EXPECT_TRUE(desktop_menu::relabel(std::nullopt, "en").ok());
  EXPECT_FALSE(desktop_menu::relabel(std::nullopt, "xx").ok());
}

TEST(DesktopMenu, AMenuWhoseFirstEntryIsNoSubmenuGoesWithoutTheItem) {
  auto quit = MenuItem::plain("quit", "Quit", true, std::nullopt);
  ASSERT_TRUE(quit.item);
  std::optional<shell::Menu> menu = shell::Menu({*quit.item, MenuItem::submenu("Edit", {})});
  EXPECT_EQ(desktop_menu::add_settings_item(*menu), std::nullopt);
  EXPECT_FALSE(menu->find("zadodad-settings").has_value());
  EXPECT_TRUE(menu->entries()[1].items().empty());
  EXPECT_TRUE(desktop_menu::relabel(menu, "ko").ok());
  EXPECT_TRUE(desktop_menu::add_settings_item(*(menu = shell::Menu())) == std::nullopt);
}

TEST(ShellMenu, AcceleratorsRead) {
  using A = shell::Accelerator;
  struct Case {
    const char* text;
    std::optional<A> expected;
  };
  const Case cases[] = {
      {"CmdOrCtrl+,", A{true, false, false, ","}},
      {"Ctrl+Shift+Z", A{true, true, false, "z"}},
      {"ctrl+q", A{true, false, false, "q"}},
      {"Alt+F4", A{false, false, true, "F4"}},
      {"Ctrl++", A{true, false, false, "+"}},
      {"+", A{false, false, false, "+"}},
      {"F5", A{false, false, false, "F5"}},
      {"", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Hyper+X", std::nullopt},
      {"+X", std::nullopt},
      {"Ctrl+Page Up", std::nullopt},
      {"Ctrl+\xc3\xa9", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(A::parse(c.text), c.expected);
  }
  auto bad = MenuItem::plain("x", "X", true, std::string("Hyper+X"));
  EXPECT_FALSE(bad.item.has_value());
  EXPECT_FALSE(bad.error.empty());
  EXPECT_FALSE(MenuItem::plain("", "X", true, std::nullopt).item.has_value());
}

TEST(ShellMenu, AnItemBelongsToOneSubmenu) {
  MenuItem file = MenuItem::submenu("File", {});
  auto item = MenuItem::plain("a", "A", true, std::nullopt);
  ASSERT_TRUE(item.item);
  EXPECT_EQ(file.insert(*item.item, 1), std::optional<std::string>("the position is past the end of the submenu"));
  EXPECT_EQ(file.insert(*item.item, 0), std::nullopt);
  MenuItem other = MenuItem::submenu("Other", {});
  EXPECT_TRUE(other.insert(*item.item, 0).has_value());
  EXPECT_TRUE(file.insert(file, 0).has_value());
  EXPECT_TRUE(item.item->insert(other, 0).has_value());  // a plain item holds nothing
  EXPECT_EQ(file.items().size(), 1u);
  EXPECT_TRUE(MenuItem::separator().set_text("x").has_value());
}

}  // namespace
