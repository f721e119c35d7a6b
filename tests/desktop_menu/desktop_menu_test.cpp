// The desktop menu's model: where the settings item goes, its labels from
// the interface's catalogues, relabelling, and the standard entries' texts
// for the desktop's language.
#include <gtest/gtest.h>

#include <map>

#include "desktop_menu/desktop_menu.hpp"

namespace {

using namespace zadodad;
using shell::MenuItem;
using shell::MenuItemKind;
using shell::StandardText;

// A desktop with the given languages whose toolkit translates the given texts.
struct FakeDesktop final : shell::DesktopLanguage {
  // Both arguments default to empty, so a bare FakeDesktop{} reports no languages and has no
  // toolkit translations: toolkit_text gives nullopt for every text.
  FakeDesktop(std::vector<std::string> languages = {}, std::map<StandardText, std::string> texts = {})
      : desktop_languages(std::move(languages)), toolkit(std::move(texts)) {}

  // Returned unchanged and in order by languages(). The cases below depend on that order being the
  // desktop's order of preference.
  std::vector<std::string> desktop_languages;
  // Texts missing from this map stand for a toolkit that has no translation of them.
  std::map<StandardText, std::string> toolkit;

  std::vector<std::string> languages() const override { return desktop_languages; }
  // A missing key gives nullopt rather than an empty string, so the menu can tell "no translation"
  // apart from a translation.
  std::optional<std::string> toolkit_text(StandardText text) const override {
    auto it = toolkit.find(text);
    if (it == toolkit.end()) return std::nullopt;
    return it->second;
  }
};

// EXPECT rather than ASSERT, so a failed insertion is recorded and the menu is still returned for
// the caller's own checks. The settings label here does not depend on the desktop's languages;
// every row below keeps the English "Settings…".
shell::Menu menu_with_settings(const shell::DesktopLanguage& desktop = FakeDesktop{}) {
  shell::Menu menu = desktop_menu::default_menu("Zadodad", desktop);
  EXPECT_EQ(desktop_menu::add_settings_item(menu), std::nullopt);
  return menu;
}

// Per top-level entry its text, then its items' texts ("-" for a separator).
std::vector<std::vector<std::string>> texts_of(const shell::Menu& menu) {
  std::vector<std::vector<std::string>> out;
  for (const MenuItem& entry : menu.entries()) {
    std::vector<std::string> row{entry.text()};
    for (const MenuItem& item : entry.items())
      row.push_back(item.kind() == MenuItemKind::separator ? "-" : item.text());
    out.push_back(std::move(row));
  }
  return out;
}

// Per top-level entry, its items' actions and accelerators.
std::vector<std::pair<std::optional<shell::PredefinedAction>, std::optional<shell::Accelerator>>> behaviour_of(
    const shell::Menu& menu) {
  // Flattens every submenu's items into one list in menu order, with no entry boundaries and with
  // separators included. For the default menu with settings that is 4 + 8 = 12 pairs.
  std::vector<std::pair<std::optional<shell::PredefinedAction>, std::optional<shell::Accelerator>>> out;
  for (const MenuItem& entry : menu.entries()) {
    for (const MenuItem& item : entry.items()) out.emplace_back(item.action(), item.accelerator());
  }
  return out;
}

// Only the exact locales "en", "ko" and "ja" have a label. Case, surrounding spaces and unknown
// languages all fall back to the same error key.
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
    // ASSERT here so that value() or error() is never read from the wrong alternative when the
    // outcomes differ.
    ASSERT_EQ(label.ok(), c.label.ok());
    if (label.ok()) {
      EXPECT_EQ(label.value(), c.label.value());
    } else {
      EXPECT_EQ(label.error(), c.label.error());
    }
  }
  // Raw catalogue text: empty, unterminated or wrongly typed JSON, an object without the key, and
  // a non-string value all give the one error key.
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
  // The accelerator {true, false, false, ","} is what Accelerator::parse("CmdOrCtrl+,") yields in
  // the accelerator test.
  EXPECT_EQ(first[0].kind(), MenuItemKind::plain);
  EXPECT_EQ(first[0].id(), "zadodad-settings");
  EXPECT_EQ(first[0].text(), "Settings\u2026");
  EXPECT_TRUE(first[0].enabled());
  EXPECT_EQ(first[0].accelerator(), (shell::Accelerator{true, false, false, ","}));
  // The rest of the default menu stays behind it, the Edit menu included.
  EXPECT_EQ(first[1].action(), shell::PredefinedAction::close_window);
  EXPECT_EQ(menu.entries()[1].text(), "Edit");
  // find() looks through the submenus, so the item can be reached by its id after insertion.
  ASSERT_TRUE(menu.find("zadodad-settings").has_value());
}

TEST(DesktopMenu, RelabellingChangesTheItemOrNothing) {
  std::optional<shell::Menu> menu = menu_with_settings();
  // Reads the item afresh after each relabel, so each check sees the current text.
  auto text = [&] { return menu->find("zadodad-settings")->text(); };
  EXPECT_TRUE(desktop_menu::relabel(menu, "ko").ok());
  EXPECT_EQ(text(), "\uc124\uc815\u2026");
  for (const char* refused : {"EN", "fr"}) {
    auto result = desktop_menu::relabel(menu, refused);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "common.error.unexpected");
    // A refused locale leaves the previous label in place, here the one set for "ko".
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
  // The first entry is a plain item, and Edit is an empty submenu after it.
  std::optional<shell::Menu> menu = shell::Menu({*quit.item, MenuItem::submenu("Edit", {})});
  // No error is reported even though nothing is added. The next two lines check that the item went
  // neither missing-but-elsewhere nor into Edit.
  EXPECT_EQ(desktop_menu::add_settings_item(*menu), std::nullopt);
  EXPECT_FALSE(menu->find("zadodad-settings").has_value());
  EXPECT_TRUE(menu->entries()[1].items().empty());
  // Relabelling a menu that lacks the item still succeeds.
  EXPECT_TRUE(desktop_menu::relabel(menu, "ko").ok());
  // An empty menu is accepted the same way: no error, no item.
  EXPECT_TRUE(desktop_menu::add_settings_item(*(menu = shell::Menu())) == std::nullopt);
}

TEST(DesktopMenu, TheStandardEntriesSpeakTheDesktopsLanguage) {
  using T = StandardText;
  using Rows = std::vector<std::vector<std::string>>;
  // Each row holds the entry text followed by its items, in the shape produced by texts_of.
  const Rows english = {{"Zadodad", "Settings\u2026", "Close Window", "-", "Quit"},
                        {"Edit", "Undo", "Redo", "-", "Cut", "Copy", "Paste", "-", "Select All"}};
  const Rows korean = {{"Zadodad", "Settings\u2026", "창 닫기", "-", "종료"},
                       {"편집", "실행 취소", "다시 실행", "-", "잘라내기", "복사", "붙여넣기", "-", "모두 선택"}};
  const Rows japanese = {{"Zadodad", "Settings\u2026", "ウィンドウを閉じる", "-", "終了"},
                         {"編集", "元に戻す", "やり直す", "-", "切り取り", "コピー", "貼り付け", "-", "すべて選択"}};
  const std::map<T, std::string> french = {{T::edit, "Édition"},
                                           {T::undo, "Annuler"},
                                           {T::redo, "Rétablir"},
                                           {T::cut, "Couper"},
                                           {T::copy, "Copier"},
                                           {T::paste, "Coller"},
                                           {T::select_all, "Tout sélectionner"},
                                           {T::close_window, "Fermer"},
                                           {T::quit, "Quitter"}};
  struct Case {
    const char* name;
    FakeDesktop desktop;
    Rows texts;
  };
  // Each case checks that languages are matched by their language part, that the first known
  // language in the list wins, and that toolkit texts override the application's own texts text by
  // text.
  const Case cases[] = {
      // Untranslated messages (the "C" locale) and English desktops.
      {"no language", {{}, {}}, english},
      {"en_US", {{"en_US.UTF-8"}, {}}, english},
      {"C.UTF-8", {{"C.UTF-8"}, {}}, english},
      // The application's own texts where the toolkit has none.
      {"ko_KR", {{"ko_KR.UTF-8"}, {}}, korean},
      {"ja", {{"ja"}, {}}, japanese},
      {"ja@variant", {{"ja_JP@variant"}, {}}, japanese},
      // gettext goes down the LANGUAGE list to the first language it has.
      {"fr then ja", {{"fr_FR", "ja_JP"}, {}}, japanese},
      {"de then en then ko", {{"de", "en", "ko"}, {}}, english},
      // A language none of the three: English, or what the toolkit gives.
      {"fr", {{"fr_FR.UTF-8"}, {}}, english},
      {"fr with the toolkit's French",
       {{"fr_FR.UTF-8"}, french},
       {{"Zadodad", "Settings\u2026", "Fermer", "-", "Quitter"},
        {"Édition", "Annuler", "Rétablir", "-", "Couper", "Copier", "Coller", "-", "Tout sélectionner"}}},
      // The toolkit's translation first, the application's own for the rest.
      {"ja with part of the toolkit's Japanese",
       {{"ja_JP.UTF-8"}, {{T::undo, "元に戻す(GTK)"}, {T::close_window, "閉じる"}}},
       {{"Zadodad", "Settings\u2026", "閉じる", "-", "終了"},
        {"編集", "元に戻す(GTK)", "やり直す", "-", "切り取り", "コピー", "貼り付け", "-", "すべて選択"}}},
      // Not a language part: "kor" and "jap" are none of the three.
      {"lookalikes", {{"kor", "japanese", "EN"}, {}}, english},
  };
  // The reference behaviour comes from the default desktop. Each case below must reproduce it
  // exactly, whatever the language.
  const auto expected_behaviour = behaviour_of(menu_with_settings());
  // 12 = 4 items in the first submenu (settings, close, separator, quit) + 8 in Edit.
  ASSERT_EQ(expected_behaviour.size(), 12u);
  EXPECT_EQ(expected_behaviour[0].second, (shell::Accelerator{true, false, false, ","}));
  EXPECT_EQ(expected_behaviour[1],
            std::make_pair(std::optional(shell::PredefinedAction::close_window), shell::Accelerator::parse("Ctrl+W")));
  // Index 5 is Edit's second item: 0–3 are the first submenu, 4 is Undo, 5 is Redo.
  EXPECT_EQ(expected_behaviour[5],
            std::make_pair(std::optional(shell::PredefinedAction::redo), shell::Accelerator::parse("Ctrl+Shift+Z")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell::Menu menu = menu_with_settings(c.desktop);
    EXPECT_EQ(texts_of(menu), c.texts);
    // Only the texts differ: every action and shortcut stays.
    EXPECT_EQ(behaviour_of(menu), expected_behaviour);
  }
}

// message_languages(locale, language variable): the exact locales "C" and "POSIX" ignore the
// variable. Otherwise the colon-separated list is used with empty parts dropped and cut at "C". An
// empty variable falls back to the locale itself.
TEST(ShellMenu, GettextsLanguagesAndLabelsWithoutMnemonics) {
  using Languages = std::vector<std::string>;
  struct LanguageCase {
    const char* locale;
    const char* language_variable;
    Languages languages;
  };
  const LanguageCase language_cases[] = {
      {"C", "ja", {}},
      {"POSIX", "ja:ko", {}},
      {"C.UTF-8", "ja", {"ja"}},
      {"ko_KR.UTF-8", "", {"ko_KR.UTF-8"}},
      {"en_US.UTF-8", "fr:ja_JP::ko", {"fr", "ja_JP", "ko"}},
      {"C.UTF-8", ":", {}},
      {"C.UTF-8", "fr:C:ja", {"fr"}},
  };
  for (const LanguageCase& c : language_cases) {
    // The trace joins both inputs, because the same locale appears with different variables.
    SCOPED_TRACE(std::string(c.locale) + " " + c.language_variable);
    EXPECT_EQ(shell::message_languages(c.locale, c.language_variable), c.languages);
  }
  // A leading or inner "_" mnemonic is dropped, a trailing "(_X)" is dropped along with the space
  // before it, and "__" becomes one literal underscore.
  const std::pair<const char*, const char*> labels[] = {
      {"元に戻す(_U)", "元に戻す"},
      {"실행 취소(_U)", "실행 취소"},
      {"모두 선택 (_A)", "모두 선택"},
      {"Cu_t", "Cut"},
      {"_Annuler", "Annuler"},
      {"Select _All", "Select All"},
      {"snake__case", "snake_case"},
      {"Undo", "Undo"},
      {"", ""},
  };
  for (const auto& [label, shown] : labels) {
    SCOPED_TRACE(label);
    EXPECT_EQ(shell::without_mnemonic(label), shown);
  }
}

// The three booleans are ctrl, shift and alt, going by the cases. Single letters are lowercased
// ("Z" → "z"), while named keys such as "F4" keep their case.
TEST(ShellMenu, AcceleratorsRead) {
  using A = shell::Accelerator;
  struct Case {
    const char* text;
    std::optional<A> expected;
  };
  // "CmdOrCtrl" reads as ctrl, and modifiers match case-insensitively. In "Ctrl++" the last "+" is
  // the key. An empty key, an unknown modifier, a leading "+" before a key, a multi-word key or a
  // non-ASCII key are refused.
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
  // An accelerator that does not parse makes plain() return no item and a non-empty error instead.
  auto bad = MenuItem::plain("x", "X", true, std::string("Hyper+X"));
  EXPECT_FALSE(bad.item.has_value());
  EXPECT_FALSE(bad.error.empty());
  // An empty id is refused as well.
  EXPECT_FALSE(MenuItem::plain("", "X", true, std::nullopt).item.has_value());
}

TEST(ShellMenu, AnItemBelongsToOneSubmenu) {
  MenuItem file = MenuItem::submenu("File", {});
  auto item = MenuItem::plain("a", "A", true, std::nullopt);
  ASSERT_TRUE(item.item);
  // The position may be at most the current size: 1 is past the end of an empty submenu, 0 is
  // accepted.
  EXPECT_EQ(file.insert(*item.item, 1), std::optional<std::string>("the position is past the end of the submenu"));
  EXPECT_EQ(file.insert(*item.item, 0), std::nullopt);
  MenuItem other = MenuItem::submenu("Other", {});
  // The item already inserted into file is refused by another submenu.
  EXPECT_TRUE(other.insert(*item.item, 0).has_value());
  // Inserting a submenu into itself is refused, as is inserting into a plain item on the next
  // line.
  EXPECT_TRUE(file.insert(file, 0).has_value());
  EXPECT_TRUE(item.item->insert(other, 0).has_value());  // a plain item holds nothing
  // Only the one successful insert took effect.
  EXPECT_EQ(file.items().size(), 1u);
  // A separator carries no text, so set_text returns an error.
  EXPECT_TRUE(MenuItem::separator().set_text("x").has_value());
}

}  // namespace
