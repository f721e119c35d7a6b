// The menu model; what it looks like on screen is in menu_gtk.cpp.
#include "shell/menu.hpp"

#include <cctype>

#include "shell/menu_node.hpp"

namespace zadodad::shell {

namespace {

std::string lower(std::string_view text) {
  std::string out;
  for (unsigned char c : text) out += static_cast<char>(std::tolower(c));
  return out;
}

std::shared_ptr<detail::MenuNode> node_of(MenuItemKind kind) {
  auto node = std::make_shared<detail::MenuNode>();
  node->kind = kind;
  return node;
}

bool contains(const detail::MenuNode& menu, const detail::MenuNode& item) {
  if (&menu == &item) return true;
  for (const auto& child : menu.children) {
    if (contains(*child, item)) return true;
  }
  return false;
}

}  // namespace

std::optional<Accelerator> Accelerator::parse(std::string_view text) {
  Accelerator accelerator;
  // The key may itself be "+" ("Ctrl++").
  std::string_view key;
  std::string_view modifiers;
  if (text == "+") {
    key = text;
  } else if (text.size() > 2 && text.ends_with("++")) {
    key = text.substr(text.size() - 1);
    modifiers = text.substr(0, text.size() - 2);
  } else if (std::size_t plus = text.rfind('+'); plus != std::string_view::npos) {
    key = text.substr(plus + 1);
    modifiers = text.substr(0, plus);
    if (modifiers.empty()) return std::nullopt;
  } else {
    key = text;
  }
  if (key.empty()) return std::nullopt;
  while (!modifiers.empty()) {
    std::size_t plus = modifiers.find('+');
    std::string part = lower(modifiers.substr(0, plus));
    modifiers = plus == std::string_view::npos ? std::string_view{} : modifiers.substr(plus + 1);
    if (part == "cmdorctrl" || part == "commandorcontrol" || part == "ctrl" || part == "control" || part == "cmd" ||
        part == "command") {
      accelerator.control = true;
    } else if (part == "shift") {
      accelerator.shift = true;
    } else if (part == "alt" || part == "option") {
      accelerator.alt = true;
    } else {
      return std::nullopt;
    }
  }
  if (key.size() == 1) {
    unsigned char c = static_cast<unsigned char>(key[0]);
    if (c < 0x21 || c > 0x7e) return std::nullopt;
    accelerator.key = std::string(1, static_cast<char>(std::tolower(c)));
    return accelerator;
  }
  for (unsigned char c : key) {
    if (!std::isalnum(c)) return std::nullopt;
  }
  accelerator.key = std::string(key);
  return accelerator;
}

MenuItem::MenuItem(std::shared_ptr<detail::MenuNode> node) : node_(std::move(node)) {}

MenuItem::Made MenuItem::plain(std::string id, std::string text, bool enabled, std::optional<std::string> accelerator) {
  Made made;
  if (id.empty()) {
    made.error = "a menu item needs an id";
    return made;
  }
  auto node = node_of(MenuItemKind::plain);
  node->id = std::move(id);
  node->text = std::move(text);
  node->enabled = enabled;
  if (accelerator) {
    node->accelerator = Accelerator::parse(*accelerator);
    if (!node->accelerator) {
      made.error = "the accelerator \"" + *accelerator + "\" does not read";
      return made;
    }
  }
  made.item = MenuItem(std::move(node));
  return made;
}

MenuItem MenuItem::submenu(std::string text, std::vector<MenuItem> items) {
  auto node = node_of(MenuItemKind::submenu);
  node->text = std::move(text);
  MenuItem menu(node);
  for (MenuItem& item : items) menu.insert(std::move(item), node->children.size());
  return menu;
}

MenuItem MenuItem::predefined(PredefinedAction action, std::string text) {
  auto node = node_of(MenuItemKind::predefined);
  node->action = action;
  static const char* const accelerators[] = {
      "Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A", "Ctrl+W", "Ctrl+Q",
  };
  node->text = std::move(text);
  node->accelerator = Accelerator::parse(accelerators[static_cast<int>(action)]);
  return MenuItem(std::move(node));
}

MenuItem MenuItem::separator() { return MenuItem(node_of(MenuItemKind::separator)); }

MenuItemKind MenuItem::kind() const { return node_->kind; }
const std::string& MenuItem::id() const { return node_->id; }
std::string MenuItem::text() const { return node_->text; }
bool MenuItem::enabled() const { return node_->enabled; }
std::optional<Accelerator> MenuItem::accelerator() const { return node_->accelerator; }
std::optional<PredefinedAction> MenuItem::action() const { return node_->action; }

std::vector<MenuItem> MenuItem::items() const {
  std::vector<MenuItem> out;
  for (const auto& child : node_->children) out.emplace_back(child);
  return out;
}

MenuStatus MenuItem::insert(MenuItem item, std::size_t position) {
  if (node_->kind != MenuItemKind::submenu) return std::string("only a submenu holds items");
  if (!item.node_ || item.node_->placed) return std::string("the item is already in a menu");
  if (contains(*item.node_, *node_)) return std::string("a submenu cannot hold itself");
  if (position > node_->children.size()) return std::string("the position is past the end of the submenu");
  if (!node_->copies.empty()) return std::string("items are added before the menu is shown");
  item.node_->placed = true;
  node_->children.insert(node_->children.begin() + static_cast<std::ptrdiff_t>(position), std::move(item.node_));
  return std::nullopt;
}

std::optional<MenuItem> Menu::find(std::string_view id) const {
  std::vector<std::shared_ptr<detail::MenuNode>> pending;
  for (const MenuItem& entry : entries_) pending.push_back(entry.node());
  while (!pending.empty()) {
    auto node = pending.back();
    pending.pop_back();
    if (node->kind == MenuItemKind::plain && node->id == id) return MenuItem(node);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(*it);
  }
  return std::nullopt;
}

Menu default_menu(const std::string& product_name, const std::function<std::string(StandardText)>& text) {
  using A = PredefinedAction;
  using T = StandardText;
  auto item = [&](A action, T name) { return MenuItem::predefined(action, text(name)); };
  std::vector<MenuItem> application = {item(A::close_window, T::close_window), MenuItem::separator(),
                                       item(A::quit, T::quit)};
  std::vector<MenuItem> edit = {
      item(A::undo, T::undo), item(A::redo, T::redo),   MenuItem::separator(), item(A::cut, T::cut),
      item(A::copy, T::copy), item(A::paste, T::paste), MenuItem::separator(), item(A::select_all, T::select_all)};
  return Menu(
      {MenuItem::submenu(product_name, std::move(application)), MenuItem::submenu(text(T::edit), std::move(edit))});
}

std::vector<std::string> message_languages(std::string_view messages_locale, std::string_view language_variable) {
  if (messages_locale == "C" || messages_locale == "POSIX") return {};
  if (language_variable.empty()) return {std::string(messages_locale)};
  std::vector<std::string> out;
  while (true) {
    std::size_t colon = language_variable.find(':');
    std::string_view entry = language_variable.substr(0, colon);
    // gettext stops looking at an entry that names the untranslated locale.
    if (entry == "C" || entry == "POSIX") break;
    if (!entry.empty()) out.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    language_variable.remove_prefix(colon + 1);
  }
  return out;
}

std::string without_mnemonic(std::string_view label) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    // A mnemonic of its own in brackets, as CJK translations write it: "(_U)",
    // with the space before it when there is one.
    if (label.substr(i).starts_with("(_") && i + 3 < label.size() && label[i + 3] == ')') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      i += 3;
      continue;
    }
    if (label[i] == '_') {
      if (i + 1 < label.size() && label[i + 1] == '_') out += label[++i];
      continue;
    }
    out += label[i];
  }
  return out;
}

}  // namespace zadodad::shell
