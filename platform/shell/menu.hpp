// The application's menu bar, free of GTK: a model of submenus and items
// that the shell shows above the web view of every window. Items are cheap
// handles; copies share one entry, and a change to an entry reaches every
// window that shows it. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadodad::shell {

namespace detail {
struct MenuNode;
}  // namespace detail

// Status as in app.hpp: nullopt on success, otherwise the reason.
using MenuStatus = std::optional<std::string>;

// A keyboard shortcut: modifiers and one key, as "CmdOrCtrl+," or
// "Ctrl+Shift+Z" reads. On this platform Cmd and CmdOrCtrl mean Control.
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  std::string key;  // one printable character (letters lower-cased), or a key name such as "F5"

  bool operator==(const Accelerator&) const = default;
  static std::optional<Accelerator> parse(std::string_view text);
};

enum class MenuItemKind { submenu, plain, predefined, separator };

// What the shell does by itself for an item of the default menu.
enum class PredefinedAction { undo, redo, cut, copy, paste, select_all, close_window, quit };

// The default menu's own texts: the Edit submenu's title and its items, Close
// Window and Quit.
enum class StandardText { edit, undo, redo, cut, copy, paste, select_all, close_window, quit };
inline constexpr std::array kStandardTexts = {
    StandardText::edit,  StandardText::undo,       StandardText::redo,         StandardText::cut,  StandardText::copy,
    StandardText::paste, StandardText::select_all, StandardText::close_window, StandardText::quit,
};

class MenuItem {
 public:
  explicit MenuItem(std::shared_ptr<detail::MenuNode> node);

  // A plain item that reports its id to the menu event handler. Fails on an
  // empty id or an accelerator that does not read.
  struct Made;
  static Made plain(std::string id, std::string text, bool enabled, std::optional<std::string> accelerator);
  static MenuItem submenu(std::string text, std::vector<MenuItem> items);
  static MenuItem predefined(PredefinedAction action, std::string text);
  static MenuItem separator();

  MenuItemKind kind() const;
  const std::string& id() const;  // empty unless plain
  std::string text() const;
  bool enabled() const;
  std::optional<Accelerator> accelerator() const;
  std::optional<PredefinedAction> action() const;

  // Plain items and submenus; every window's copy changes.
  MenuStatus set_text(std::string text);

  // A submenu's items, in order (empty for other kinds).
  std::vector<MenuItem> items() const;
  // Puts an item into a submenu at a position (at most the item count). An
  // item belongs to one submenu at most.
  MenuStatus insert(MenuItem item, std::size_t position);

  const std::shared_ptr<detail::MenuNode>& node() const { return node_; }

 private:
  std::shared_ptr<detail::MenuNode> node_;
};

struct MenuItem::Made {
  std::optional<MenuItem> item;
  std::string error;
};

// A menu bar: its top-level entries, in order.
class Menu {
 public:
  Menu() = default;
  explicit Menu(std::vector<MenuItem> entries) : entries_(std::move(entries)) {}
  const std::vector<MenuItem>& entries() const { return entries_; }
  // The plain item with the id in any submenu, at any depth.
  std::optional<MenuItem> find(std::string_view id) const;

 private:
  std::vector<MenuItem> entries_;
};

// The shell's default menu bar: an application submenu named after the
// product (Close Window, Quit) and Edit (Undo, Redo, Cut, Copy, Paste,
// Select All) with the usual shortcuts, each entry's text as `text` gives it.
// The Edit items act on the focused window's page, so their shortcuts work
// in the page's text fields.
Menu default_menu(const std::string& product_name, const std::function<std::string(StandardText)>& text);

// The desktop's language as the toolkit's own texts follow it.
class DesktopLanguage {
 public:
  virtual ~DesktopLanguage() = default;
  // The languages the desktop's messages are translated into, most wanted
  // first, as gettext names them ("ja_JP.UTF-8", "ko"); none when messages
  // stay untranslated.
  virtual std::vector<std::string> languages() const = 0;
  // The toolkit's own translation of a standard text for those languages,
  // without its mnemonic; nothing when its catalogue has none.
  virtual std::optional<std::string> toolkit_text(StandardText text) const = 0;
};

// This process's: gettext's languages for its message locale (setlocale,
// which GTK's start calls) and GTK's own catalogue of stock labels.
class ToolkitLanguage final : public DesktopLanguage {
 public:
  std::vector<std::string> languages() const override;
  std::optional<std::string> toolkit_text(StandardText text) const override;
};

// gettext's rule: the "C" (or "POSIX") message locale translates nothing,
// whatever LANGUAGE says; otherwise the entries of LANGUAGE (separated by
// ":", up to one that is "C" or "POSIX") when it is set and not empty, else
// the locale's own name.
std::vector<std::string> message_languages(std::string_view messages_locale, std::string_view language_variable);

// A toolkit label without its mnemonic, as a menu item made from a plain
// label shows it: "元に戻す(_U)" gives "元に戻す", "Cu_t" gives "Cut" and "__"
// a literal "_".
std::string without_mnemonic(std::string_view label);

}  // namespace zadodad::shell
