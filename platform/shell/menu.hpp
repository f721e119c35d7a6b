// The application's menu bar, free of GTK: a model of submenus and items
// that the shell shows above the web view of every window. Items are cheap
// handles; copies share one entry, and a change to an entry reaches every
// window that shows it. Main thread only.
#pragma once

#include <cstddef>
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

class MenuItem {
 public:
  explicit MenuItem(std::shared_ptr<detail::MenuNode> node);

  // A plain item that reports its id to the menu event handler. Fails on an
  // empty id or an accelerator that does not read.
  struct Made;
  static Made plain(std::string id, std::string text, bool enabled, std::optional<std::string> accelerator);
  static MenuItem submenu(std::string text, std::vector<MenuItem> items);
  static MenuItem predefined(PredefinedAction action);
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
// Select All) with the usual shortcuts. The Edit items act on the focused
// window's page, so their shortcuts work in the page's text fields.
Menu default_menu(const std::string& product_name);

}  // namespace zadodad::shell
