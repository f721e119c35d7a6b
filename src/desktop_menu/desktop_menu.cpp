#include "desktop_menu/desktop_menu.hpp"

#include <array>
#include <iterator>

// The interface's catalogues, compiled in at build time (kCatalogues).
#include "desktop_menu/catalogues.hpp"
#include "support/json.hpp"

namespace zadodad::desktop_menu {

namespace {

const char kEllipsis[] = "\u2026";

// The application's own standard texts, in the order of shell::kStandardTexts,
// for when the toolkit's catalogue has none. Only the menu shows them, so
// they live here rather than in the interface's catalogues.
struct OwnTexts {
  std::string_view language;
  std::array<std::string_view, shell::kStandardTexts.size()> texts;
};
constexpr OwnTexts kOwnTexts[] = {
    {"en", {"Edit", "Undo", "Redo", "Cut", "Copy", "Paste", "Select All", "Close Window", "Quit"}},
    {"ko", {"편집", "실행 취소", "다시 실행", "잘라내기", "복사", "붙여넣기", "모두 선택", "창 닫기", "종료"}},
    {"ja",
     {"編集", "元に戻す", "やり直す", "切り取り", "コピー", "貼り付け", "すべて選択", "ウィンドウを閉じる", "終了"}},
};

constexpr bool own_texts_in_every_language() {
  for (const auto& catalogue : kCatalogues) {
    bool found = false;
    for (const OwnTexts& own : kOwnTexts) found = found || own.language == catalogue.first;
    if (!found) return false;
  }
  return std::size(kOwnTexts) == kCatalogues.size();
}
static_assert(own_texts_in_every_language(), "the menu's own texts cover exactly the languages of data/locales.json");

const OwnTexts& own_texts(std::string_view language) {
  for (const OwnTexts& own : kOwnTexts) {
    if (own.language == language) return own;
  }
  return kOwnTexts[0];
}

}  // namespace

std::string_view own_language(const std::vector<std::string>& desktop_languages) {
  for (const std::string& language : desktop_languages) {
    std::string_view part = std::string_view(language).substr(0, language.find_first_of("_.@"));
    for (const OwnTexts& own : kOwnTexts) {
      if (own.language == part) return own.language;
    }
  }
  return "en";
}

std::string standard_text(const shell::DesktopLanguage& desktop, shell::StandardText text) {
  if (std::optional<std::string> translated = desktop.toolkit_text(text)) return *translated;
  return std::string(own_texts(own_language(desktop.languages())).texts[static_cast<std::size_t>(text)]);
}

shell::Menu default_menu(const std::string& product_name, const shell::DesktopLanguage& desktop) {
  return shell::default_menu(product_name, [&](shell::StandardText text) { return standard_text(desktop, text); });
}

std::optional<std::string_view> main_catalogue(std::string_view locale) {
  for (const auto& [name, catalogue] : kCatalogues) {
    if (name == locale) return catalogue();
  }
  return std::nullopt;
}

support::Result<std::string, std::string> label_from_catalogue(std::string_view catalogue) {
  auto parsed = support::parse_json_strict(catalogue);
  if (!parsed.ok() || !parsed->is_object()) return support::fail(std::string(kUnexpected));
  auto it = parsed->find("nav.settings");
  if (it == parsed->end() || !it->is_string()) return support::fail(std::string(kUnexpected));
  return it->get<std::string>() + kEllipsis;
}

support::Result<std::string, std::string> settings_label(std::string_view locale) {
  std::optional<std::string_view> catalogue = main_catalogue(locale);
  if (!catalogue) return support::fail(std::string(kUnexpected));
  return label_from_catalogue(*catalogue);
}

shell::Status add_settings_item(shell::Menu& menu) {
  auto label = settings_label("en");
  if (!label.ok()) return label.error();
  auto made =
      shell::MenuItem::plain(std::string(kSettingsItemId), label.value(), true, std::string(kSettingsAccelerator));
  if (!made.item) return made.error;
  const auto& entries = menu.entries();
  if (entries.empty() || entries.front().kind() != shell::MenuItemKind::submenu) return std::nullopt;
  shell::MenuItem first = entries.front();
  return first.insert(*made.item, 0);
}

shell::Status install(const shell::AppHandle& app) { return install(app, shell::ToolkitLanguage()); }

shell::Status install(const shell::AppHandle& app, const shell::DesktopLanguage& desktop) {
  shell::Menu menu = default_menu(app.config().product_name, desktop);
  if (shell::Status status = add_settings_item(menu)) return status;
  app.set_menu(std::move(menu));
  app.on_menu_event(&on_menu_event);
  return std::nullopt;
}

support::Result<void, std::string> relabel(const std::optional<shell::Menu>& menu, std::string_view locale) {
  auto label = settings_label(locale);
  if (!label.ok()) return support::fail(label.error());
  if (!menu) return {};
  for (const shell::MenuItem& entry : menu->entries()) {
    if (entry.kind() != shell::MenuItemKind::submenu) continue;
    for (shell::MenuItem item : entry.items()) {
      if (item.kind() != shell::MenuItemKind::plain || item.id() != kSettingsItemId) continue;
      if (item.set_text(label.value())) return support::fail(std::string(kUnexpected));
    }
  }
  return {};
}

support::Result<void, std::string> set_settings_menu_locale(const shell::AppHandle& app, std::string_view locale) {
  return relabel(app.menu(), locale);
}

void on_menu_event(shell::AppHandle& app, const std::string& id) {
  if (id != kSettingsItemId) return;
  std::optional<shell::WebviewWindow> window = app.get_window("main");
  if (!window) return;
  window->show();
  window->set_focus();
  app.emit(kOpenSettingsEvent, nullptr);
}

}  // namespace zadodad::desktop_menu
