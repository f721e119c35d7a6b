#include "desktop_menu/desktop_menu.hpp"

// The interface's catalogues, compiled in at build time (kCatalogues).
#include "desktop_menu/catalogues.hpp"
#include "support/json.hpp"

namespace zadodad::desktop_menu {

namespace {

const char kEllipsis[] = "\u2026";

}  // namespace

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

shell::Status install(const shell::AppHandle& app) {
  shell::Menu menu = shell::default_menu(app.config().product_name);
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
