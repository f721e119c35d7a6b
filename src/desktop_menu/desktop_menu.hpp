#pragma once

// The desktop menu: the shell's default menu bar with one entry of the
// application's own, "Settings…" (Ctrl+comma), first in the first submenu.
// Choosing it brings the main window forward and tells the interface to
// open its settings section; the interface relabels it whenever its language
// changes. The label is the interface's own catalogue text for
// "nav.settings", compiled in from the same files the interface reads.
//
// The default menu's own entries (Edit, Undo, …, Close Window, Quit) speak
// the desktop's language, as the toolkit's own menus do: the toolkit's
// translation where its catalogue has one, else the application's own text
// in the first of the desktop's languages that it speaks, else English.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/menu.hpp"
#include "support/result.hpp"

namespace zadodad::desktop_menu {

inline constexpr std::string_view kSettingsItemId = "zadodad-settings";
inline constexpr std::string_view kSettingsAccelerator = "CmdOrCtrl+,";
inline constexpr std::string_view kOpenSettingsEvent = "open-settings";
inline constexpr std::string_view kUnexpected = "common.error.unexpected";

// The interface's main catalogue of a language, as compiled in; nothing for
// a language other than "en", "ko" and "ja" (exactly).
std::optional<std::string_view> main_catalogue(std::string_view locale);

// The catalogue's "nav.settings" text followed by "…", or
// "common.error.unexpected" when the catalogue does not read or has no such
// text.
support::Result<std::string, std::string> label_from_catalogue(std::string_view catalogue);
// The label for a language code, or "common.error.unexpected".
support::Result<std::string, std::string> settings_label(std::string_view locale);

// The language of the application's own standard texts: the first of the
// desktop's languages whose language part ("ja" of "ja_JP.UTF-8", as gettext
// reads it) is "en", "ko" or "ja"; else "en".
std::string_view own_language(const std::vector<std::string>& desktop_languages);
// A standard entry's text for the desktop (see above).
std::string standard_text(const shell::DesktopLanguage& desktop, shell::StandardText text);
// The shell's default menu with the desktop's standard texts.
shell::Menu default_menu(const std::string& product_name, const shell::DesktopLanguage& desktop);

// Puts the English settings item first in the menu's first submenu; a menu
// whose first entry is no submenu is left without it. Fails only when the
// item cannot be made or placed.
shell::Status add_settings_item(shell::Menu& menu);

// Set-up: the default menu in the desktop's language with the settings item
// becomes the application's menu, and the menu event handler is registered.
shell::Status install(const shell::AppHandle& app, const shell::DesktopLanguage& desktop);
// The same for this process's desktop language (shell::ToolkitLanguage).
shell::Status install(const shell::AppHandle& app);

// Every copy of the settings item in the menu takes the language's label.
// Nothing changes when the language has no label.
support::Result<void, std::string> relabel(const std::optional<shell::Menu>& menu, std::string_view locale);

// The body of the command `set_settings_menu_locale` (main thread).
support::Result<void, std::string> set_settings_menu_locale(const shell::AppHandle& app, std::string_view locale);

// The menu event handler: for the settings item, shows then focuses the
// main window and sends "open-settings" (null) to the interface.
void on_menu_event(shell::AppHandle& app, const std::string& id);

}  // namespace zadodad::desktop_menu
